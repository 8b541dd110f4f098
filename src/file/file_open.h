#ifndef AGENDA_FILE_FILE_OPEN_H_
#define AGENDA_FILE_FILE_OPEN_H_

#include <cstdint>
#include <string_view>

#include "file/locking.h"
#include "platform/dos_file.h"
#include "platform/dos_services.h"
#include "platform/runtime_error.h"

namespace agenda {

// How a caller asks for a table or memo file to be opened.
enum class OpenMode : uint16_t {
  kSingleUser = 0,  // no share test, no locks
  kShared1 = 1,     // shared: share test and share slot
  kShared = 2,      // shared, as the table engine opens every shared file
};

// The table engine's open: shared when sharing is available.
inline OpenMode OpenModeFor(bool shared) {
  return shared ? OpenMode::kShared : OpenMode::kSingleUser;
}

inline bool IsShared(OpenMode mode) {
  return mode == OpenMode::kShared1 || mode == OpenMode::kShared;
}

// The share mode a file keeps; the values are the ones the file objects
// have always stored.
enum class ShareMode : uint8_t {
  kNotOpen = 0,  // the memo file before its open succeeded
  kSingleUser = 1,
  kShared1 = 32,  // opened with OpenMode::kShared1
  kShared2 = 64,  // opened with OpenMode::kShared
};

// The bits of a share mode under which the lock operations act.
inline constexpr uint8_t kLockingShareModes = 0x60;

inline ShareMode ShareModeOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::kShared:
      return ShareMode::kShared2;
    case OpenMode::kShared1:
      return ShareMode::kShared1;
    case OpenMode::kSingleUser:
      break;
  }
  return ShareMode::kSingleUser;
}

// True when the lock operations of a file in share mode act.
inline bool LockingActive(ShareMode mode) {
  return (static_cast<uint8_t>(mode) & kLockingShareModes) != 0;
}

// The open that the table file and the memo file share. Binds file to the
// first 79 characters of name; opened shared, marks the file network
// shareable first (neither attribute call may fail the open), then opens it
// in DOS open mode dos_open_mode and, shared, runs the share test and takes
// a share slot through *locks. Returns 0 with file open; the open's code
// with file not open; 540 when the share test failed, the file closed again
// (a failed close there is reported as the run-time error stop at
// close_location).
int16_t OpenEngineFile(DosServices& dos, std::string_view name, OpenMode mode,
                       uint8_t dos_open_mode, CodeLocation close_location, DosFile* file,
                       FileLocks* locks);

}  // namespace agenda

#endif  // AGENDA_FILE_FILE_OPEN_H_
