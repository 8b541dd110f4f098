/*
 * Formats run-time error stops and hands them to one process-wide policy, which may be absent.
 */
#include "platform/runtime_error.h"

#include <atomic>
#include <cstdio>

namespace agenda {
namespace {

std::atomic<RuntimeErrorPolicy> policy{nullptr};

}  // namespace

std::string RuntimeErrorLine(uint16_t code, CodeLocation where) {
  char line[64];
  // The longest line has 33 characters.
  std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.", unsigned{code},
                unsigned{where.segment}, unsigned{where.offset});
  return line;
}

RuntimeErrorPolicy SetRuntimeErrorPolicy(RuntimeErrorPolicy replacement) {
  return policy.exchange(replacement);
}

void ReportRuntimeError(uint16_t code, CodeLocation where) {
  // Loaded once, so a concurrent change to nullptr cannot fall between the test and the call.
  if (RuntimeErrorPolicy current = policy.load()) current(code, where);
}

}  // namespace agenda
