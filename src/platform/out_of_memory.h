#ifndef AGENDA_PLATFORM_OUT_OF_MEMORY_H_
#define AGENDA_PLATFORM_OUT_OF_MEMORY_H_

#include <string_view>

namespace agenda {

// Makes every failed allocation of the C++ free store end the program the
// way a memory shortage is reported: standard output flushed, line and a line
// break written to it, exit code exit_code. Without it a failed new ends in
// std::terminate (the program is built without exceptions) and SIGABRT.
// Every mark already made is on disk then, as after any other end of the
// program; the record in hand is either as it was or marked. line must stay
// valid for the program's life (a literal).
void InstallOutOfMemoryHandler(std::string_view line, int exit_code);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_OUT_OF_MEMORY_H_
