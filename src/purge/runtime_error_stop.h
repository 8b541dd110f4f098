#ifndef AGENDA_PURGE_RUNTIME_ERROR_STOP_H_
#define AGENDA_PURGE_RUNTIME_ERROR_STOP_H_

#include <cstdint>

#include "platform/runtime_error.h"

namespace agenda {

// The program's run-time error policy, which main injects: prints
// RuntimeErrorLine on standard output, after what the run printed so far,
// and ends the program with code as its exit code (1 for a code whose low
// eight bits are 0, which would read as success).
[[noreturn]] void StopAtRuntimeError(uint16_t code, CodeLocation where);

}  // namespace agenda

#endif  // AGENDA_PURGE_RUNTIME_ERROR_STOP_H_
