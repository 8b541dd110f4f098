#include "file/locking.h"

#include <cassert>
#include <cstddef>

#include "errors/error_codes.h"
#include "file/lock_range.h"

namespace agenda {
namespace {

// Only this many characters of a file name are looked at, as DOS keeps them.
constexpr size_t kNameLimit = 79;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The directory part of name: everything up to and including the last
// separator, or the drive ("X:") alone when the name has no separator.
std::string_view DirectoryPart(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    if (IsSeparator(name[i - 1])) return name.substr(0, i);
  }
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  return {};
}

// 1 for A, 2 for B, ...; 0 (the default drive) without a drive letter.
uint8_t DriveOf(std::string_view directory) {
  if (directory.size() < 2 || directory[1] != ':') return 0;
  char letter = directory[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return static_cast<uint8_t>(letter - 'A' + 1);
}

}  // namespace

bool ShareAvailable(DosServices& dos, std::string_view file_name) {
  std::string_view name = file_name.substr(0, kNameLimit);
  std::string_view directory = DirectoryPart(name);
  bool remote = false;
  // A drive the query does not know is taken as local: the sharing check
  // below still decides, and the open that follows reports the real fault.
  if (dos.IsDriveRemote(DriveOf(directory), directory, &remote) == 0 && remote) return true;
  return dos.IsFileSharingInstalled();
}

bool ShareTest(DosServices& dos, const DosFile& file, int16_t* share_slot) {
  // The share-test byte shows that locking works on the file. A lock
  // violation shows it just as well: another station is running its own
  // share test at this moment. Failing then would refuse a station only for
  // opening at the same instant as another, so only a byte this station got
  // is unlocked, and only other refusals fail the test.
  *share_slot = kShareSlots;
  const DosCode answer = dos.LockRegion(file.Handle(), kShareTestOffset, 1);
  if (answer == 0) {
    if (LockRange(dos, file, kUnlock, kShareTestOffset, 1) != 0) return false;
  } else if (answer != static_cast<DosCode>(code::kLockViolation)) {
    return false;
  }
  for (int16_t slot = 0; slot < kShareSlots; ++slot) {
    if (LockRange(dos, file, kLockOnce, kShareSlotOffset + static_cast<uint32_t>(slot), 1) == 0) {
      *share_slot = slot;
      return true;  // the slot stays locked until it is given back
    }
  }
  return false;
}

bool FileLocks::TakeShareSlot() { return ShareTest(dos_, file_, &share_slot_); }

int16_t FileLocks::LockNrRecs(uint16_t lock_type) {
  if (lock_type != kUnlock) wait_given_up_ = false;
  const bool locks = lock_type == kLockWait || lock_type == kLockOnce;
  if (lock_type == kUnlock) {
    if (!nr_recs_held_) return code::kNeverLockedBySelf;
    // No longer held here, whatever the unlock answers: a failed unlock is
    // given back before the next lock.
    nr_recs_held_ = false;
    return GiveBack(kNrRecsOffset, kNrRecsLength, kStaleNrRecs) ? code::kOk : code::kLocked;
  }
  if (locks && nr_recs_held_) return code::kLockedBySelf;
  // Only a test gets here with the bytes held. It must not reach the lock
  // call: a DOS handle is refused a range it holds itself, but an
  // open-file-description lock is granted, and the test's unlock would then
  // drop this file's own lock.
  if (nr_recs_held_) return code::kNrRecsLockedBySelf;
  // A test's unlock drops whatever this file holds of the bytes it tests.
  assert(locks || !OverlapsHeld(kNrRecsOffset, kNrRecsLength));
  if (locks) ReleaseStaleRanges();
  const LockWaitSubject record_count{LockWaitSubject::Kind::kRecordCount, 0};
  const int16_t result = LockRange(dos_, file_, lock_type, kNrRecsOffset, kNrRecsLength,
                                   record_count, &wait_given_up_);
  if (result == code::kOk && locks) {
    // No two held ranges overlap: the records lie past the header, and a
    // memo file's range is never held on a table file.
    assert(!memo_held_);
    assert(locked_record_ == 0 ||
           !Overlap(kNrRecsOffset, kNrRecsLength, locked_offset_, locked_length_));
    nr_recs_held_ = true;
  }
  return result;
}

int16_t FileLocks::RecordLockRefusal(uint16_t lock_type) const {
  if (locked_record_ != 0) return code::kRecordLockedBySelf;
  // As for the record-count bytes, a test never reaches the lock call while
  // this file holds a lock of its own there: its unlock would drop it.
  if (lock_type == kLockTest && nr_recs_held_) return code::kNrRecsLockedBySelf;
  return code::kOk;
}

int16_t FileLocks::LockRecords(int32_t first, uint32_t offset, uint32_t length, uint16_t lock_type,
                               WaitNotice notice) {
  wait_given_up_ = false;
  records_waited_ = false;
  if (lock_type != kLockWait && lock_type != kLockOnce) return code::kIllegalLockingAction;
  if (const int16_t refused = RecordLockRefusal(lock_type)) return refused;
  ReleaseStaleRanges();
  const LockWaitSubject record{LockWaitSubject::Kind::kRecord, first};
  int16_t result = code::kOk;
  if (lock_type == kLockWait && notice == WaitNotice::kNoted) {
    // Tried once first, so that a wait is known here, where the file's reads
    // are: the same one call when the range is free, one attempt more only
    // when another program holds it. Only a lock violation is worth the
    // wait; any other refusal answers at once, as the wait would.
    const DosCode once = dos_.LockRegion(file_.Handle(), offset, length);
    result = once == 0 ? code::kOk : code::kLocked;
    if (once == static_cast<DosCode>(code::kLockViolation)) {
      records_waited_ = true;
      result = LockRange(dos_, file_, kLockWait, offset, length, record, &wait_given_up_);
    }
  } else {
    result = LockRange(dos_, file_, lock_type, offset, length, record, &wait_given_up_);
  }
  if (result == code::kOk) {
    // No two held ranges overlap, and none covers the lock map's own bytes.
    assert(first >= 1);
    assert(!memo_held_);
    assert(!nr_recs_held_ || !Overlap(kNrRecsOffset, kNrRecsLength, offset, length));
    assert(!Overlap(kShareSlotOffset, kShareTestOffset + 1 - kShareSlotOffset, offset, length));
    locked_record_ = first;
    locked_offset_ = offset;
    locked_length_ = length;
  }
  return result;
}

int16_t FileLocks::UnlockRecords() {
  if (locked_record_ == 0) return code::kNeverLockedBySelf;
  // Whatever the answer, this file no longer holds the records: a failed
  // unlock must not refuse every later lock. The range the platform may
  // still hold is given back before the next lock.
  locked_record_ = 0;
  return GiveBack(locked_offset_, locked_length_, kStaleRecords) ? code::kOk : code::kLocked;
}

int16_t FileLocks::TestRecords(uint32_t offset, uint32_t length) {
  if (const int16_t refused = RecordLockRefusal(kLockTest)) return refused;
  // A test's unlock drops whatever this file holds of the bytes it tests.
  assert(!OverlapsHeld(offset, length));
  return LockRange(dos_, file_, kLockTest, offset, length);
}

int16_t FileLocks::LockMemo(uint16_t lock_type) {
  if (lock_type != kUnlock) wait_given_up_ = false;
  if (lock_type == kUnlock) {
    if (!memo_held_) return code::kNeverLockedBySelf;
    memo_held_ = false;
    return GiveBack(0, kMemoLockLength, kStaleMemo) ? code::kOk : code::kLocked;
  }
  if (memo_held_) return code::kLockedBySelf;
  const bool locks = lock_type == kLockWait || lock_type == kLockOnce;
  if (locks) ReleaseStaleRanges();
  // Every byte below the share-slot bytes.
  const LockWaitSubject memo{LockWaitSubject::Kind::kMemo, 0};
  const int16_t result =
      LockRange(dos_, file_, lock_type, 0, kMemoLockLength, memo, &wait_given_up_);
  if (result == code::kOk && locks) {
    // The memo range covers every byte below the lock map: on its file
    // nothing else is ever held beside it.
    assert(!nr_recs_held_ && locked_record_ == 0);
    memo_held_ = true;
  }
  return result;
}

void FileLocks::NoteStaleRecordRange(uint32_t offset, uint32_t length) {
  stale_offset_ = offset;
  stale_length_ = length;
  stale_ = static_cast<uint8_t>(stale_ | kStaleRecords);
}

bool FileLocks::OverlapsHeld(uint32_t offset, uint32_t length) const {
  return (nr_recs_held_ && Overlap(kNrRecsOffset, kNrRecsLength, offset, length)) ||
         (locked_record_ != 0 && Overlap(locked_offset_, locked_length_, offset, length)) ||
         (memo_held_ && Overlap(0, kMemoLockLength, offset, length));
}

bool FileLocks::GiveBack(uint32_t offset, uint32_t length, uint8_t stale_bit) {
  // A range released is a range held: its owner has just stopped recording
  // it, and no other range held shares a byte with it.
  assert(!OverlapsHeld(offset, length));
  if (dos_.UnlockRegion(file_.Handle(), offset, length) == 0) return true;
  if (stale_bit == kStaleRecords) {
    NoteStaleRecordRange(offset, length);
  } else {
    stale_ = static_cast<uint8_t>(stale_ | stale_bit);
  }
  return false;
}

void FileLocks::RetryStaleUnlocks() {
  // Tried again at every lock until it is done; the new lock does not wait
  // for it, since a range of our own never stands in our way. A retry that
  // failed before a lock was granted leaves the stale range beside the new
  // one: the record-count bytes locked again, or a record inside the run
  // whose unlock failed. Its unlock now would drop that lock too, so it
  // waits until the range held is given back.
  if ((stale_ & kStaleRecords) != 0 && !OverlapsHeld(stale_offset_, stale_length_) &&
      dos_.UnlockRegion(file_.Handle(), stale_offset_, stale_length_) == 0) {
    stale_ = static_cast<uint8_t>(stale_ & ~kStaleRecords);
  }
  if ((stale_ & kStaleNrRecs) != 0 && !OverlapsHeld(kNrRecsOffset, kNrRecsLength) &&
      dos_.UnlockRegion(file_.Handle(), kNrRecsOffset, kNrRecsLength) == 0) {
    stale_ = static_cast<uint8_t>(stale_ & ~kStaleNrRecs);
  }
  if ((stale_ & kStaleMemo) != 0 && !OverlapsHeld(0, kMemoLockLength) &&
      dos_.UnlockRegion(file_.Handle(), 0, kMemoLockLength) == 0) {
    stale_ = static_cast<uint8_t>(stale_ & ~kStaleMemo);
  }
}

void FileLocks::ReleaseAll() {
  if (locked_record_ != 0) UnlockRecords();
  if (nr_recs_held_) LockNrRecs(kUnlock);
  if (memo_held_) LockMemo(kUnlock);
  ReleaseStaleRanges();
  if (share_slot_ != kShareSlots) {
    // The slot is unlocked once; should that fail, it goes with the
    // handle's close.
    dos_.UnlockRegion(file_.Handle(), kShareSlotOffset + static_cast<uint32_t>(share_slot_), 1);
    share_slot_ = kShareSlots;
  }
  // Nothing is left recorded as held.
  assert(locked_record_ == 0 && !nr_recs_held_ && !memo_held_);
}

void FileLocks::HandleClosed() {
  share_slot_ = kShareSlots;
  nr_recs_held_ = false;
  memo_held_ = false;
  locked_record_ = 0;
  stale_ = 0;
}

int16_t FileLocks::TakeBackAfterReopen() {
  const bool slot = share_slot_ != kShareSlots;
  const bool nr_recs = nr_recs_held_;
  const bool memo = memo_held_;
  const int32_t first = locked_record_;
  HandleClosed();
  bool held = !slot || TakeShareSlot();
  if (held && nr_recs) {
    held = LockRange(dos_, file_, kLockOnce, kNrRecsOffset, kNrRecsLength) == code::kOk;
    nr_recs_held_ = held;
  }
  if (held && first != 0) {
    held = LockRange(dos_, file_, kLockOnce, locked_offset_, locked_length_) == code::kOk;
    if (held) locked_record_ = first;
  }
  if (held && memo) {
    held = LockRange(dos_, file_, kLockOnce, 0, kMemoLockLength) == code::kOk;
    memo_held_ = held;
  }
  return held ? code::kOk : code::kLocked;
}

bool FileLocks::HoldsRecordBytes(uint32_t offset, uint32_t length) const {
  return locked_record_ != 0 && offset >= locked_offset_ &&
         uint64_t{offset} + length <= uint64_t{locked_offset_} + locked_length_;
}

int FileLocks::HeldBesidesShareSlot() const {
  int held = (nr_recs_held_ ? 1 : 0) + (memo_held_ ? 1 : 0) + (locked_record_ != 0 ? 1 : 0);
  for (uint8_t bits = stale_; bits != 0; bits = static_cast<uint8_t>(bits & (bits - 1))) ++held;
  return held;
}

void CloseAfterFailedShareTest(DosServices& dos, DosFile* file, CodeLocation where) {
  const DosCode closed = file->Close(dos);
  if (closed != 0) ReportRuntimeError(closed, where);
}

}  // namespace agenda
