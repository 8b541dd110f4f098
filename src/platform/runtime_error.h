#ifndef AGENDA_PLATFORM_RUNTIME_ERROR_H_
#define AGENDA_PLATFORM_RUNTIME_ERROR_H_

#include <cstdint>
#include <string>

namespace agenda {

// Where in the program a run-time error stop happened, printed as two groups
// of four hexadecimal digits. Each caller names its own fixed location.
struct CodeLocation {
  uint16_t segment;
  uint16_t offset;
};

// "Runtime error 6 at 0001:0A2C." for code 6 at 0001:0A2C.
std::string RuntimeErrorLine(uint16_t code, CodeLocation where);

// The fatal stop after a failed close of a file whose share test had just
// failed: prints RuntimeErrorLine on standard output and ends the program
// with code as its exit code. Tests and fuzz targets may replace what
// happens with SetRuntimeErrorHandler; the handler must not return.
[[noreturn]] void RuntimeErrorStop(uint16_t code, CodeLocation where);

using RuntimeErrorHandler = void (*)(uint16_t code, CodeLocation where);
// Installs handler (nullptr restores the default); returns the previous one.
RuntimeErrorHandler SetRuntimeErrorHandler(RuntimeErrorHandler handler);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_RUNTIME_ERROR_H_
