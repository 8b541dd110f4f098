#include "purge/runtime_error_stop.h"

#include <cstdio>
#include <cstdlib>

namespace agenda {

void StopAtRuntimeError(uint16_t code, CodeLocation where) {
  std::fflush(stdout);
  std::fputs(RuntimeErrorLine(code, where).c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  // An exit status holds 8 bits: a code that would read as 0, success, ends
  // with 1 instead.
  std::exit((code & 0xFF) != 0 ? (code & 0xFF) : 1);
}

}  // namespace agenda
