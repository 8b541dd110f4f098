#ifndef AGENDA_UTIL_TEXT_H_
#define AGENDA_UTIL_TEXT_H_

#include <cstdint>
#include <string_view>

#include "util/short_text.h"

namespace agenda {

// The 4 bytes at bytes as a little-endian two's-complement 32-bit integer.
int32_t BytesToLong(const uint8_t* bytes);

// The number of bytes before the first zero byte, at most 1000: no byte past
// the 1001st is examined.
uint16_t ZeroTermLength(const uint8_t* bytes);

// text without its trailing blanks and zero characters.
std::string_view TrimRight(std::string_view text);

// text with a to z turned into A to Z; every other character unchanged.
ShortString UpperCase(std::string_view text);

}  // namespace agenda

#endif  // AGENDA_UTIL_TEXT_H_
