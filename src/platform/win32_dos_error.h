#ifndef AGENDA_PLATFORM_WIN32_DOS_ERROR_H_
#define AGENDA_PLATFORM_WIN32_DOS_ERROR_H_

#include <cstdint>

#include "platform/dos_error.h"
#include "platform/dos_services.h"

namespace agenda {

// The kind of Win32 call that failed: some errors mean different DOS codes
// depending on it (a device error on a read is a read fault, on a write a
// write fault; an invalid parameter on an open is an invalid access code).
enum class Win32Call { kOpen, kRead, kWrite, kFlush, kClose, kLock, kOther };

// The DOS code for the Win32 error (GetLastError) from a call of kind call.
// This is the only place where a Win32 error becomes a DOS code.
//
// Most of the Win32 codes below 100 are the DOS codes themselves and pass
// through. A full disk, a quota or the file size limit on a write answer 0:
// not an error code but a short write, reported as the count written (the
// file layer turns it into its own code), as on Linux. Anything not in the
// table is the critical error "general failure", 162.
DosCode DosCodeFromWin32Error(uint32_t error, Win32Call call);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_WIN32_DOS_ERROR_H_
