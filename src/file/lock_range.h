#ifndef AGENDA_FILE_LOCK_RANGE_H_
#define AGENDA_FILE_LOCK_RANGE_H_

// Internal to the file layer: the lock calls on a handle. Only FileLocks and
// the open take or give back a lock (the include check refuses this header
// outside src/file).

#include <cstdint>

#include "errors/error_codes.h"
#include "file/locking.h"
#include "platform/dos_file.h"
#include "platform/dos_services.h"
#include "platform/lock_wait.h"
#include "platform/runtime_error.h"

namespace agenda {

// Tests that locking works on file (share-test byte locked and unlocked;
// found locked by another station's test, it works too), then takes the
// lowest free share slot into *share_slot and keeps it locked. False when
// locking fails or all 100 slots are taken (*share_slot is then
// kShareSlots).
bool ShareTest(DosServices& dos, const DosFile& file, int16_t* share_slot);

// Locks, unlocks or tests length bytes from offset of file with lock_type.
// 0 when done; 540 for any refusal (type 3: the range is held by another
// station); 546 when type 3 found the range free; 547 for another type, with
// no call made. waiting_for names the range for the platform's report of a
// long wait (type 0 only). *given_up (when given) receives whether a type 0
// was given up at the platform's wait limit, another station still holding
// the range (the platform answered kLockWaitGivenUp); false for every other
// answer and type. Always inlined: it brackets every record read, and a lock
// type known at the call leaves only its own platform call.
[[gnu::always_inline]] inline int16_t LockRange(DosServices& dos, const DosFile& file,
                                                uint16_t lock_type, uint32_t offset,
                                                uint32_t length,
                                                const LockWaitSubject& waiting_for = {},
                                                bool* given_up = nullptr) {
  DosCode answer = 0;
  if (given_up != nullptr) *given_up = false;
  switch (lock_type) {
    case kLockWait:
      // The platform waits in the kernel while another station holds a byte
      // of the range, which is what retrying on every lock violation amounts
      // to; whatever it answers besides a grant is a refusal.
      answer = dos.LockRegionWait(file.Handle(), offset, length, waiting_for);
      if (given_up != nullptr) *given_up = answer == kLockWaitGivenUp;
      break;
    case kLockOnce:
      answer = dos.LockRegion(file.Handle(), offset, length);
      break;
    case kUnlock:
      answer = dos.UnlockRegion(file.Handle(), offset, length);
      break;
    case kLockTest:
      answer = dos.LockRegion(file.Handle(), offset, length);
      if (answer == 0) answer = dos.UnlockRegion(file.Handle(), offset, length);
      // Only a lock violation means another station holds the range.
      return answer == static_cast<DosCode>(code::kLockViolation) ? code::kLocked
                                                                  : code::kNotLocked;
    default:
      return code::kIllegalLockingAction;
  }
  return answer == 0 ? code::kOk : code::kLocked;
}

// Closes *file after its share test failed at open; the open then reports
// 540. A failure of that close is a run-time error stop with the close's
// code at where, reported to the program's policy (ReportRuntimeError);
// without one the open reports 540 all the same. The handle is
// kInvalidHandle afterwards.
void CloseAfterFailedShareTest(DosServices& dos, DosFile* file, CodeLocation where);

}  // namespace agenda

#endif  // AGENDA_FILE_LOCK_RANGE_H_
