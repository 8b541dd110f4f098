#include "platform/runtime_error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace agenda {
namespace {

std::atomic<RuntimeErrorHandler> handler{nullptr};

}  // namespace

std::string RuntimeErrorLine(uint16_t code, CodeLocation where) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.", unsigned{code},
                unsigned{where.segment}, unsigned{where.offset});
  return line;
}

void RuntimeErrorStop(uint16_t code, CodeLocation where) {
  if (RuntimeErrorHandler replaced = handler.load()) {
    replaced(code, where);
    // A handler must not return; should one do so, the stop happens anyway.
  }
  std::fflush(stdout);
  std::fputs(RuntimeErrorLine(code, where).c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  // An exit status holds 8 bits: a code that would read as 0, success, ends
  // with 1 instead.
  std::exit((code & 0xFF) != 0 ? (code & 0xFF) : 1);
}

RuntimeErrorHandler SetRuntimeErrorHandler(RuntimeErrorHandler replacement) {
  return handler.exchange(replacement);
}

}  // namespace agenda
