#include "platform/dos_error.h"

#include <cerrno>

namespace agenda {

DosCode DosCodeFromErrno(int error_number, PosixCall call) {
  switch (error_number) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
      return call == PosixCall::kLock ? kDosLockViolation : kDosAccessDenied;
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case EINVAL:
      return call == PosixCall::kOpen ? kDosInvalidAccessCode : kDosGeneralFailure;
    case EAGAIN:  // EWOULDBLOCK is the same value on Linux
      return call == PosixCall::kLock ? kDosLockViolation : kDosGeneralFailure;
    case ENOLCK:
      return kDosSharingBufferExceeded;
    case EROFS:
      return kDosWriteProtected;
    // The drive, the medium or the server behind it went away.
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ETIMEDOUT:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOTCONN:
    case ENOLINK:
    case ECOMM:
    case EREMOTEIO:
      return kDosDriveNotReady;
    case EBADMSG:
    case EUCLEAN:
      return kDosDataError;
    case EIO:
      switch (call) {
        case PosixCall::kWrite:
        case PosixCall::kSync:
        case PosixCall::kClose:
          return kDosWriteFault;
        case PosixCall::kRead:
          return kDosReadFault;
        default:
          return kDosGeneralFailure;
      }
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // A write that found the disk full is a short write. A file system
      // that keeps the write in its cache (NFS, some others) reports the full
      // disk only at the sync or the close that commits it: the same full
      // disk, answered with the file layer's own code for it.
      switch (call) {
        case PosixCall::kWrite:
          return DosCode{0};
        case PosixCall::kSync:
        case PosixCall::kClose:
          return kDosDiskFull;
        default:
          return kDosGeneralFailure;
      }
    default:
      return kDosGeneralFailure;
  }
}

}  // namespace agenda
