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

// What a run-time error stop (a failed close of a file whose share test had
// just failed) means is the program's to decide, not the engine's: main
// injects its policy (the line on standard output, the code as exit code),
// and the engine reports every stop to it. Without one (a library, a
// fuzzer, a test) nothing ends, and the operation that met the stop answers
// with its own code.
using RuntimeErrorPolicy = void (*)(uint16_t code, CodeLocation where);

// Sets the policy for the whole process (nullptr: none); returns the
// previous one. main sets it once, before its first open.
RuntimeErrorPolicy SetRuntimeErrorPolicy(RuntimeErrorPolicy policy);

// Hands a run-time error stop to the policy, when there is one; returns
// when the policy does.
void ReportRuntimeError(uint16_t code, CodeLocation where);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_RUNTIME_ERROR_H_
