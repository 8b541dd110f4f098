#ifndef AGENDA_PLATFORM_NATIVE_DOS_SERVICES_H_
#define AGENDA_PLATFORM_NATIVE_DOS_SERVICES_H_

// The DOS services of the system the program is built for: the one choice
// of the real platform layer, for main() and for the tests that run on
// every system.

#ifdef _WIN32
#include "platform/win32_dos_services.h"
namespace agenda {
using NativeDosServices = Win32DosServices;
}  // namespace agenda
#else
#include "platform/posix_dos_services.h"
namespace agenda {
using NativeDosServices = PosixDosServices;
}  // namespace agenda
#endif

#endif  // AGENDA_PLATFORM_NATIVE_DOS_SERVICES_H_
