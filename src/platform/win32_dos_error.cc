#include "platform/win32_dos_error.h"

#include <windows.h>

namespace agenda {
namespace {

// Not named by every SDK's headers.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

}  // namespace

DosCode DosCodeFromWin32Error(uint32_t error, Win32Call call) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kDosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return kDosPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kDosTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
      return kDosAccessDenied;
    case ERROR_WRITE_PROTECT:
      return kDosWriteProtected;
    case ERROR_SHARING_VIOLATION:
      // Another program's sharing mode: DOS answers 32 to the open as well.
      return 32;
    case ERROR_INVALID_HANDLE:
      // An open has no handle to get wrong: this is a device name ("CON"
      // without a console) that cannot be opened as a file.
      return call == Win32Call::kOpen ? kDosAccessDenied : kDosInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return kDosNotEnoughMemory;
    case ERROR_INVALID_ACCESS:
      return kDosInvalidAccessCode;
    case ERROR_INVALID_PARAMETER:
      return call == Win32Call::kOpen ? kDosInvalidAccessCode : kDosGeneralFailure;
    case ERROR_LOCK_VIOLATION:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
      return call == Win32Call::kLock ? kDosLockViolation : kDosAccessDenied;
    case ERROR_SHARING_BUFFER_EXCEEDED:
      return kDosSharingBufferExceeded;
    // The drive, the medium or the server behind it went away.
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETWORK_BUSY:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NET_RESP:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_CONNECTION_REFUSED:
    case ERROR_SEM_TIMEOUT:
    case ERROR_VC_DISCONNECTED:
      return kDosDriveNotReady;
    case ERROR_CRC:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      return kDosDataError;
    case ERROR_WRITE_FAULT:
      return kDosWriteFault;
    case ERROR_READ_FAULT:
      return kDosReadFault;
    case ERROR_IO_DEVICE:
      switch (call) {
        case Win32Call::kWrite:
        case Win32Call::kFlush:
        case Win32Call::kClose:
          return kDosWriteFault;
        case Win32Call::kRead:
          return kDosReadFault;
        default:
          return kDosGeneralFailure;
      }
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      // As on POSIX: a short write, or at the flush or close that commits a
      // write, the file layer's code for a full disk.
      switch (call) {
        case Win32Call::kWrite:
          return DosCode{0};
        case Win32Call::kFlush:
        case Win32Call::kClose:
          return kDosDiskFull;
        default:
          return kDosGeneralFailure;
      }
    case ERROR_HANDLE_EOF:
      // The end of the file: a short read, not an error.
      return call == Win32Call::kRead ? DosCode{0} : kDosGeneralFailure;
    default:
      return kDosGeneralFailure;
  }
}

}  // namespace agenda
