#ifndef AGENDA_ERRORS_ERROR_TEXT_H_
#define AGENDA_ERRORS_ERROR_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace agenda {

// The width of every stored message.
inline constexpr size_t kErrorTextWidth = 39;

// The stored message of code: 39 characters (one blank, the message, blanks
// up to the 39th character); the empty text for 0. Codes that no message or
// range covers get " Unknown Error" in the same width. The text is static and
// stays valid for the whole run.
std::string_view ErrorText(int16_t code);

}  // namespace agenda

#endif  // AGENDA_ERRORS_ERROR_TEXT_H_
