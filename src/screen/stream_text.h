#ifndef AGENDA_SCREEN_STREAM_TEXT_H_
#define AGENDA_SCREEN_STREAM_TEXT_H_

#include <cstdio>
#include <string_view>

namespace agenda {

// Writes text (UTF-8, as the program's own texts and the arguments it
// echoes are) on stream and flushes it; false when it did not arrive whole.
// On Linux the bytes go as they are. On a Windows console they go as the
// characters they encode, which the console shows whatever its code page
// (it would show the bytes in its code page: "caf\xc3\xa9" as "cafÃ©");
// anywhere else (a file, a pipe) as the bytes, as on Linux.
bool WriteStreamText(std::FILE* stream, std::string_view text);

}  // namespace agenda

#endif  // AGENDA_SCREEN_STREAM_TEXT_H_
