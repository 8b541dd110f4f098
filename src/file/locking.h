#ifndef AGENDA_FILE_LOCKING_H_
#define AGENDA_FILE_LOCKING_H_

#include <cstdint>
#include <string_view>

#include "errors/error_codes.h"
#include "platform/dos_file.h"
#include "platform/dos_services.h"
#include "platform/lock_wait.h"
#include "platform/runtime_error.h"

namespace agenda {

// The lock map that every program sharing a table follows. A byte off here
// breaks every other station, so these are an interface, not a detail.
inline constexpr uint32_t kShareTestOffset = 0x7FFF0065;  // locked and unlocked at once
inline constexpr uint32_t kShareSlotOffset = 0x7FFF0001;  // slot n at kShareSlotOffset + n
inline constexpr int16_t kShareSlots = 100;
inline constexpr uint32_t kNrRecsOffset = 4;  // the record count in the header
inline constexpr uint32_t kNrRecsLength = 4;
inline constexpr uint32_t kMemoLockLength = 0x7FFF0000;  // memo file bytes 0 to 7FFEFFFFh

// Lock types of every lock operation.
inline constexpr uint16_t kLockWait = 0;  // lock, waiting while another station holds the range
inline constexpr uint16_t kLockOnce = 1;  // lock with one attempt
inline constexpr uint16_t kUnlock = 2;
inline constexpr uint16_t kLockTest = 3;  // lock once and, when granted, unlock at once

// A shared file's handle record and the share slot its share test took
// (kShareSlots when none could be taken).
struct LockRecord {
  DosFile handle_record;
  int16_t ShareSlot = kShareSlots;
};

// True when file_name lies on a remote drive (a leading "X:" names the drive,
// otherwise the default drive) or DOS file sharing is installed.
bool ShareAvailable(DosServices& dos, std::string_view file_name);

// Copies file's handle record into lock_record, tests that locking works on
// the file (share-test byte locked and unlocked; found locked by another
// station's test, it works too), then takes the lowest free share slot and
// keeps it locked. False when locking fails or all 100 slots are taken.
bool ShareTest(DosServices& dos, const DosFile& file, LockRecord* lock_record);

// Locks, unlocks or tests length bytes from offset of file with lock_type.
// 0 when done; 540 for any refusal (type 3: the range is held by another
// station); 546 when type 3 found the range free; 547 for another type, with
// no call made. waiting_for names the range for the platform's report of a
// long wait (type 0 only). Always inlined: it brackets every record read, and
// a lock type known at the call leaves only its own platform call.
[[gnu::always_inline]] inline int16_t LockRange(DosServices& dos, const DosFile& file,
                                                uint16_t lock_type, uint32_t offset,
                                                uint32_t length,
                                                const LockWaitSubject& waiting_for = {}) {
  DosCode answer = 0;
  switch (lock_type) {
    case kLockWait:
      // The platform waits in the kernel while another station holds a byte
      // of the range, which is what retrying on every lock violation amounts
      // to; whatever it answers besides a grant is a refusal.
      answer = dos.LockRegionWait(file.handle, offset, length, waiting_for);
      break;
    case kLockOnce:
      answer = dos.LockRegion(file.handle, offset, length);
      break;
    case kUnlock:
      answer = dos.UnlockRegion(file.handle, offset, length);
      break;
    case kLockTest:
      answer = dos.LockRegion(file.handle, offset, length);
      if (answer == 0) answer = dos.UnlockRegion(file.handle, offset, length);
      // Only a lock violation means another station holds the range.
      return answer == static_cast<DosCode>(code::kLockViolation) ? code::kLocked
                                                                  : code::kNotLocked;
    default:
      return code::kIllegalLockingAction;
  }
  return answer == 0 ? code::kOk : code::kLocked;
}

// Closes *file after its share test failed at open; the open then reports
// 540. A failure of that close is fatal: RuntimeErrorStop with the close's
// code at where. The handle is kInvalidHandle afterwards.
void CloseAfterFailedShareTest(DosServices& dos, DosFile* file, CodeLocation where);

}  // namespace agenda

#endif  // AGENDA_FILE_LOCKING_H_
