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

// True when file_name lies on a remote drive (a leading "X:" names the drive,
// otherwise the default drive) or DOS file sharing is installed.
bool ShareAvailable(DosServices& dos, std::string_view file_name);

// What one open engine file (a table file or a memo file) holds of the lock
// map through its handle: its share slot, the record-count bytes, the range
// of records it holds (one record, or a run of them) and the memo range;
// and the ranges whose unlock failed, which the platform may still hold for
// the handle and which are given back before its next lock. Nothing else
// takes or gives back a lock on that handle, so what is held is known here
// and only here.
//
// Borrows dos and file, which must outlive it; file's handle may change
// (a commit that had to open the file again), and every call uses the
// handle it holds then.
class FileLocks {
 public:
  FileLocks(DosServices& dos, const DosFile& file) : dos_(dos), file_(file) {}
  FileLocks(const FileLocks&) = delete;
  FileLocks& operator=(const FileLocks&) = delete;

  // The share test of the open (ShareTest); the slot it took is held until
  // ReleaseAll or the handle's close. False when it failed.
  bool TakeShareSlot();
  // The share slot held; kShareSlots for none.
  int16_t ShareSlot() const { return share_slot_; }

  // The record-count bytes, with lock_type (kLockWait, kLockOnce, kUnlock,
  // kLockTest). 541 for a second lock, 545 for an unlock of bytes not held,
  // 544 for a test while they are held (its unlock would drop our own lock);
  // otherwise as LockRange answers. A failed unlock leaves the bytes not
  // held here; they are given back before the next lock.
  int16_t LockNrRecs(uint16_t lock_type);
  bool HoldsNrRecs() const { return nr_recs_held_; }

  // Whether a lock-and-wait of records tells if it waited (RecordsWaited).
  enum class WaitNotice {
    kNone,   // one lock-and-wait call, as LockRange makes it
    kNoted,  // one attempt first, and the lock-and-wait only when it was refused
  };
  // Locks (kLockWait or kLockOnce) length bytes from offset, the range of
  // the records from first; waiting, the wait names record first. 542 while
  // a range of records is held; otherwise as LockRange answers.
  int16_t LockRecords(int32_t first, uint32_t offset, uint32_t length, uint16_t lock_type,
                      WaitNotice notice = WaitNotice::kNone);
  // Gives back the range of records held, exactly as it was locked. 545 when
  // none is held; 540 when the unlock failed: the range is no longer held
  // here all the same, and is given back before the next lock.
  int16_t UnlockRecords();
  // The lock test of a range of records (kLockTest): 542 or 544 while this
  // file holds a range of records or the record-count bytes, since the
  // test's unlock would drop our own lock; otherwise as LockRange answers.
  int16_t TestRecords(uint32_t offset, uint32_t length);
  // The first record of the range held; 0 for none.
  int32_t LockedRecord() const { return locked_record_; }

  // True when the last lock request of the record-count bytes, of a range of
  // records or of the memo range was a wait (kLockWait) given up at the
  // platform's wait limit: another station still held the range when it
  // passed. False after any other answer, and before any request.
  bool WaitGivenUp() const { return wait_given_up_; }
  // True when the last lock request for a range of records was a kLockWait
  // with WaitNotice::kNoted whose first attempt found the range held, so
  // that it waited (until the grant or the wait limit): whatever was read of
  // the file before it may be older than the wait. False after a lock
  // granted at once, after any other request, and before any.
  bool RecordsWaited() const { return records_waited_; }
  // The answer of a lock request for a range of records that a call other
  // than LockRecords made (the platform's read under lock; 0 for a request
  // refused before any call), for WaitGivenUp.
  void NoteRecordWait(DosCode answer) { wait_given_up_ = answer == kLockWaitGivenUp; }

  // The memo range, bytes 0 to 7FFEFFFFh, with lock_type (kLockWait,
  // kLockOnce, kUnlock). 541 for a second lock, 545 for an unlock without
  // one; a failed unlock is answered, and its range given back before the
  // next lock, as for the records.
  int16_t LockMemo(uint16_t lock_type);
  bool HoldsMemo() const { return memo_held_; }

  // Tries again the unlocks that failed. The test is inline: it comes
  // before every record lock, and nearly always finds nothing stale.
  void ReleaseStaleRanges() {
    if (stale_ != 0) RetryStaleUnlocks();
  }
  // A range of records that a call other than UnlockRecords locked and
  // failed to unlock (the platform's read under lock): given back before the
  // next lock.
  void NoteStaleRecordRange(uint32_t offset, uint32_t length);

  // Gives back every lock held, the share slot last; a failed step of an
  // open calls it before anything reports, so that no station waits on a
  // file nobody uses. Unlocks that fail are tried again at the next lock;
  // nothing is left recorded as held.
  void ReleaseAll();

  // The handle was closed: every lock it held went with it, and none is
  // recorded as held any more.
  void HandleClosed();

  // The handle was closed and the file opened again under a new handle,
  // which holds none of the old one's locks: takes them back, the share slot
  // (by a new share test) first, then the record-count bytes, the range of
  // records and the memo range held, each with one attempt, since a station
  // may have been granted a range the moment the close gave it back. 0 when
  // all are held again; otherwise 540, and what could not be taken back is
  // no longer recorded as held.
  int16_t TakeBackAfterReopen();

  // 542 when a lock of lock_type on a range of records must not reach the
  // platform: a range of records is held (kLockWait, kLockOnce, kLockTest);
  // 544 when the record-count bytes are held (kLockTest: its unlock would
  // drop our own lock); 0 otherwise.
  int16_t RecordLockRefusal(uint16_t lock_type) const;

  // True when the range of records held covers length bytes from offset:
  // what every record write needs (LockedRecord). A commit that had to open
  // the file again and could not take the range back no longer holds it.
  bool HoldsRecordBytes(uint32_t offset, uint32_t length) const;

  // How many locks are held besides the share slot: the record-count bytes,
  // a range of records, the memo range, and each kind of range whose unlock
  // failed.
  int HeldBesidesShareSlot() const;

 private:
  // True when two byte ranges share a byte.
  static bool Overlap(uint32_t offset_a, uint32_t length_a, uint32_t offset_b, uint32_t length_b) {
    return uint64_t{offset_a} < uint64_t{offset_b} + length_b &&
           uint64_t{offset_b} < uint64_t{offset_a} + length_a;
  }
  // Bits of stale_.
  static constexpr uint8_t kStaleRecords = 1;
  static constexpr uint8_t kStaleNrRecs = 2;
  static constexpr uint8_t kStaleMemo = 4;

  // True when length bytes from offset share a byte with a range recorded
  // as held: the record-count bytes, the range of records, the memo range.
  // An unlock of such bytes would drop a lock this file still counts on.
  bool OverlapsHeld(uint32_t offset, uint32_t length) const;
  // Gives back the ranges whose unlock failed, each one that overlaps no
  // range held now; one that does waits for a later lock, since its unlock
  // would drop the lock held.
  void RetryStaleUnlocks();
  // Unlocks length bytes from offset, a range the caller held and no longer
  // records as held; a failure adds stale_bit (the range of records kept in
  // stale_offset_ / stale_length_). True when done.
  bool GiveBack(uint32_t offset, uint32_t length, uint8_t stale_bit);

  DosServices& dos_;
  const DosFile& file_;
  int16_t share_slot_ = kShareSlots;  // kShareSlots: none held
  bool nr_recs_held_ = false;
  bool memo_held_ = false;
  // The range of records held, from locked_record_ on; 0 for none.
  int32_t locked_record_ = 0;
  uint32_t locked_offset_ = 0;
  uint32_t locked_length_ = 0;
  // The kinds of range whose unlock failed (kStale* bits), and the bytes of
  // such a range of records.
  uint8_t stale_ = 0;
  uint32_t stale_offset_ = 0;
  uint32_t stale_length_ = 0;
  bool wait_given_up_ = false;   // see WaitGivenUp
  bool records_waited_ = false;  // see RecordsWaited
};

}  // namespace agenda

#endif  // AGENDA_FILE_LOCKING_H_
