#ifndef AGENDA_ERRORS_ERROR_CODES_H_
#define AGENDA_ERRORS_ERROR_CODES_H_

#include <cstdint>

namespace agenda {

// Every failure of the engine is one signed 16-bit code: 0 success; 1 to 255
// DOS and run-time I/O codes, passed through unchanged; 501 to 548 the
// engine's own; -1 for an operation that does not apply in the present state.
namespace code {

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kOperationFailed = -1;

inline constexpr int16_t kFileNotFound = 2;
inline constexpr int16_t kPathNotFound = 3;
inline constexpr int16_t kTooManyOpenFiles = 4;
inline constexpr int16_t kFileAccessDenied = 5;
inline constexpr int16_t kInvalidFileHandle = 6;
inline constexpr int16_t kInvalidFileAccessCode = 12;
inline constexpr int16_t kLockViolation = 33;  // a DOS answer; the engine turns it into 540
inline constexpr int16_t kDiskReadError = 100;
inline constexpr int16_t kDiskWriteError = 101;
inline constexpr int16_t kFileNotOpen = 103;

inline constexpr int16_t kInvalidOperation = 501;  // not a dBASE version byte
inline constexpr int16_t kEndOfFile = 502;
inline constexpr int16_t kFieldsOutOfRange = 503;
inline constexpr int16_t kProperlyOpened = 505;  // the open marker, not a failure
inline constexpr int16_t kDbfNotProperlyOpened = 506;
inline constexpr int16_t kNotDbfFormat = 508;
inline constexpr int16_t kAtEndOfIndex = 512;
inline constexpr int16_t kMemoryAllocation = 514;
inline constexpr int16_t kNotDbtFormat = 516;
inline constexpr int16_t kDbtNotProperlyOpened = 519;
inline constexpr int16_t kRecordOutOfRange = 526;
inline constexpr int16_t kLocked = 540;
inline constexpr int16_t kLockedBySelf = 541;
inline constexpr int16_t kRecordLockedBySelf = 542;
inline constexpr int16_t kDbfLockedBySelf = 543;
inline constexpr int16_t kNrRecsLockedBySelf = 544;
inline constexpr int16_t kNeverLockedBySelf = 545;
inline constexpr int16_t kNotLocked = 546;
inline constexpr int16_t kIllegalLockingAction = 547;

}  // namespace code
}  // namespace agenda

#endif  // AGENDA_ERRORS_ERROR_CODES_H_
