#ifndef AGENDA_PLATFORM_DOS_ERROR_H_
#define AGENDA_PLATFORM_DOS_ERROR_H_

#include "platform/dos_services.h"

namespace agenda {

// The kind of system call that failed: some errno values mean different DOS
// codes depending on it (EIO on a read is a read fault, on a write a write
// fault; EACCES on a lock is a lock violation, on an open an access denial).
enum class PosixCall { kOpen, kRead, kWrite, kSync, kClose, kLock, kOther };

// The DOS code for errno value error_number from a call of kind call. This is
// the only place where errno becomes a DOS code.
//
// ENOENT answers 2; a caller that opens by name turns it into 3 when the
// directory part does not exist. ENOSPC, EDQUOT and EFBIG from a write answer
// 0: they are not an error code but a short write, reported as the count
// written (the file layer turns it into its own code, 101); from the sync or
// the close that commits a write they answer that code, 101, themselves.
// Anything not in the
// table is the critical error "general failure", 162.
DosCode DosCodeFromErrno(int error_number, PosixCall call);

// Critical errors come back as 150 plus the DOS critical-error number.
inline constexpr DosCode kDosWriteProtected = 150;
inline constexpr DosCode kDosDriveNotReady = 152;
inline constexpr DosCode kDosDataError = 154;
inline constexpr DosCode kDosWriteFault = 160;
inline constexpr DosCode kDosReadFault = 161;
inline constexpr DosCode kDosGeneralFailure = 162;

// A full disk met at the sync or close that commits a write: the code the
// file layer gives a short write, so that a full disk is 101 wherever the
// file system reports it.
inline constexpr DosCode kDosDiskFull = 101;

// Plain DOS error codes answered by the services.
inline constexpr DosCode kDosFileNotFound = 2;
inline constexpr DosCode kDosPathNotFound = 3;
inline constexpr DosCode kDosTooManyOpenFiles = 4;
inline constexpr DosCode kDosAccessDenied = 5;
inline constexpr DosCode kDosInvalidHandle = 6;
inline constexpr DosCode kDosNotEnoughMemory = 8;
inline constexpr DosCode kDosInvalidAccessCode = 12;
inline constexpr DosCode kDosLockViolation = 33;
inline constexpr DosCode kDosSharingBufferExceeded = 36;

}  // namespace agenda

#endif  // AGENDA_PLATFORM_DOS_ERROR_H_
