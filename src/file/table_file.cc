#include "file/table_file.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "errors/error_codes.h"
#include "file/commit.h"
#include "file/file_utils.h"
#include "platform/runtime_error.h"
#include "util/text.h"

namespace agenda {
namespace {

constexpr uint32_t kDescriptorSize = 32;
constexpr uint32_t kNameBytes = 11;
constexpr uint8_t kDescriptorEnd = 0x0D;
// DOS offsets are 32-bit: nothing of a table lies at or beyond 4 GiB.
constexpr uint64_t kAddressLimit = uint64_t{1} << 32;
// Where the run-time error stop after a failed close in the open says it was.
constexpr CodeLocation kShareTestCloseLocation = {0x0003, 0x02D1};

static_assert(sizeof(FieldDescriptor) == DBFFile::kFieldDescriptorSize);

bool VersionAccepted(uint8_t version) { return version % 8 == 3 || version == 0xF5; }

// The record count at bytes 4 to 7 of header, as a record number holds it:
// false for a count of 80000000h or more, which no record number reaches
// and no table of 32-bit offsets could hold. Taken as signed it would be
// below 0, a table without records, and every mark in it would be passed
// over in silence.
bool CountHeld(const uint8_t* header, int32_t* count) {
  *count = BytesToLong(header + 4);
  return *count >= 0;
}

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

int16_t Code(DosCode answer) { return static_cast<int16_t>(answer); }

// The outcome of a read of count bytes that answered answer with done of
// them: its code, or the run-time error 100 for fewer bytes.
int16_t ReadOutcome(DosCode answer, uint32_t done, uint32_t count) {
  if (answer != 0) return Code(answer);
  return done < count ? code::kDiskReadError : code::kOk;
}

// True when a read of count bytes found not one of them: the file ends
// before them.
bool FoundNothing(DosCode answer, uint32_t done, uint32_t count) {
  return answer == 0 && done == 0 && count > 0;
}

// Reads exactly count bytes at the handle's position; fewer is the run-time
// error 100.
int16_t ReadExactly(DosServices& dos, DosHandle handle, void* buffer, uint32_t count) {
  uint32_t done = 0;
  const DosCode answer = dos.Read(handle, buffer, count, &done);
  return ReadOutcome(answer, done, count);
}

// Writes exactly count bytes at the handle's position; fewer (a full disk)
// is the run-time error 101. *done receives the bytes written, whatever the
// answer.
int16_t WriteExactly(DosServices& dos, DosHandle handle, const void* buffer, uint32_t count,
                     uint32_t* done) {
  DosCode answer = dos.Write(handle, buffer, count, done);
  if (answer != 0) return Code(answer);
  return *done < count ? code::kDiskWriteError : code::kOk;
}

// NrRecs + 1 where that exists; a block positioned there holds nothing.
int32_t PastLast(int32_t nr_recs) {
  return nr_recs == std::numeric_limits<int32_t>::max() ? nr_recs : nr_recs + 1;
}

}  // namespace

std::unique_ptr<DBFFile> DBFFile::DBFFileOpen(DosServices& dos, Heap& heap,
                                              std::string_view file_name, OpenMode mode,
                                              uint8_t dos_open_mode) {
  std::unique_ptr<DBFFile> file(new DBFFile(dos, heap));
  DBFFile& f = *file;
  f.share_mode_ = ShareModeOf(mode);
  f.dos_open_mode_ = dos_open_mode;
  f.error_code_ = OpenEngineFile(dos, file_name, mode, dos_open_mode, kShareTestCloseLocation,
                                 &f.file_, &f.locks_);
  if (f.error_code_ != 0) return file;
  f.error_code_ = f.OpenSteps();
  // A failed step gives back what the open locked, the share slot with the
  // rest, before anything reports it: no other station waits on a table
  // whose open failed.
  if (f.error_code_ != 0) f.locks_.ReleaseAll();
  return file;
}

int16_t DBFFile::OpenSteps() {
  const bool shared = LockingActive();
  if (shared) {
    // Not kept: when it was not granted, the unlock below answers 545. A
    // wait given up at the limit is another station holding the count now,
    // perhaps while it writes the header: the header is not read without
    // its lock, and the open fails with 540.
    if (LockNrRecs(kLockWait) != code::kOk && locks_.WaitGivenUp()) return code::kLocked;
  }

  // The handle was just opened, so it stands at position 0.
  uint8_t header[kHeaderSize];
  int16_t result = ReadExactly(dos_, file_.Handle(), header, kHeaderSize);
  if (result != 0) return result;
  std::memcpy(header_, header, kHeaderSize);

  if (shared) {
    result = LockNrRecs(kUnlock);
    if (result != 0) return result;
  }

  if (!VersionAccepted(header_[0])) return code::kInvalidOperation;

  status_ = code::kProperlyOpened;
  const bool count_held = CountHeld(header_, &nr_recs_);
  header_length_ = Word(header_ + 8);
  record_length_ = Word(header_ + 10);

  // Every record operation and the block sizing divide by or step with the
  // record length; a table without one is no table, and neither is one
  // whose count no record number reaches. Status is already 505, so the
  // close closes the file again.
  if (record_length_ == 0 || !count_held) {
    nr_recs_ = 0;
    return code::kNotDbfFormat;
  }

  result = ReadFieldDescriptors();
  if (result != 0) return result;

  header_dirty_ = false;
  result = SetupBlock();
  // Record n lies wholly before the lock map when its end, header_length_ +
  // n * record_length_, does not pass the first share slot: then it also
  // lies below 4 GiB. A 16-bit header length always ends before the slots.
  // Counted only for a shared table whose open went well: single-user no
  // record is read under a lock.
  if (shared && result == 0) {
    records_before_lock_map_ =
        static_cast<int32_t>((kShareSlotOffset - header_length_) / record_length_);
  }
  return result;
}

int16_t DBFFile::ReadFieldDescriptors() {
  FieldDescriptor work[kMaxFields];
  int16_t count = 0;
  int16_t result = ReadDescriptorArea(work, &count);
  if (result != 0 || count == 0) return result;

  const uint32_t size = static_cast<uint32_t>(count) * kFieldDescriptorSize;
  if (heap_.MaxAvail() < size) return code::kMemoryAllocation;
  HeapArray<FieldDescriptor> list =
      HeapArray<FieldDescriptor>::Allocate(heap_, static_cast<uint32_t>(count));
  if (list.empty()) return code::kMemoryAllocation;
  for (int16_t i = 0; i < count; ++i) list[static_cast<uint32_t>(i)] = work[i];
  field_descriptors_ = std::move(list);
  return code::kOk;
}

int16_t DBFFile::ReadDescriptorArea(FieldDescriptor* work, int16_t* count) {
  if (heap_.MaxAvail() < kDescriptorAreaSize) return code::kMemoryAllocation;
  // Given back when this returns, before the field list is asked for.
  HeapBuffer area = HeapBuffer::Allocate(heap_, kDescriptorAreaSize);
  if (area.empty()) return code::kMemoryAllocation;

  DosCode answer = dos_.Seek(file_.Handle(), kHeaderSize);
  if (answer != 0) return Code(answer);
  uint32_t got = 0;
  answer = dos_.Read(file_.Handle(), area.data(), kDescriptorAreaSize, &got);
  // A failed read is its code, never an empty field list.
  if (answer != 0) return Code(answer);
  // No bytes at all is an empty field list only where the header leaves no
  // room for descriptors; otherwise the area it promises is missing, as when
  // the bytes end before the terminator.
  // A header shorter than its own 32 bytes would put record 1 over them.
  if (got == 0) return header_length_ == kHeaderSize ? code::kOk : code::kNotDbfFormat;

  uint16_t position = 1;
  for (uint32_t at = 0;; at += kDescriptorSize) {
    // Only the bytes read are looked at. An area that ends before its
    // terminator, or with a descriptor cut short, is not a dBASE header, and
    // neither is one with more descriptors than a field list holds.
    if (at >= got) return code::kNotDbfFormat;
    const uint8_t* descriptor = area.data() + at;
    if (descriptor[0] == kDescriptorEnd) {
      // The records begin at the header length: one that ends before the
      // terminator would lay record 1 over the field list, and a mark over
      // the header's own bytes.
      return header_length_ < kHeaderSize + at + 1 ? code::kNotDbfFormat : code::kOk;
    }
    if (at + kDescriptorSize > got) return code::kNotDbfFormat;
    if (*count == kMaxFields) return code::kFieldsOutOfRange;

    // The name is the bytes before the first zero byte, at most 10 of them;
    // a copy with a zero behind it keeps the count inside the descriptor.
    uint8_t name[kNameBytes + 1] = {};
    std::memcpy(name, descriptor, kNameBytes);
    FieldDescriptor& field = work[(*count)++];
    field.Name.Assign(std::string_view(reinterpret_cast<const char*>(name), ZeroTermLength(name)));
    field.Type = static_cast<char>(descriptor[11]);
    field.Width = descriptor[16];
    field.Decimals = field.Type == 'N' ? descriptor[17] : 0;
    field.Position = position;
    position = static_cast<uint16_t>(position + field.Width);  // at most 1 + 256 * 255
  }
}

int16_t DBFFile::SetupBlock() {
  const uint32_t size = record_length_;
  if (heap_.MaxAvail() < size + kBlockMargin) return code::kMemoryAllocation;
  block_buffer_ = HeapBuffer::Allocate(heap_, size);
  if (block_buffer_.empty()) return code::kMemoryAllocation;

  block_first_ = 1;
  if (nr_recs_ == 0) {
    block_held_ = 0;
    return code::kOk;
  }
  block_held_ = 1;
  int16_t result = FillBlock(1);
  // Shared, the block never serves a read: every record is read from the
  // file under its own lock. A record 1 that cannot be read now is then
  // that record's failure, met again when it is read, not the open's: one
  // failed read must not cost the whole table.
  if (result != 0 && !BlockMayServe()) return code::kOk;
  if (result != 0) block_buffer_.Reset();
  return result;
}

int16_t DBFFile::FillBlock(int32_t n) {
  read_found_end_ = false;
  uint32_t offset = 0;
  uint32_t length = 0;
  if (n < 1 || n > nr_recs_ || !RecordRange(n, 1, &offset, &length)) {
    block_held_ = 0;
    return code::kRecordOutOfRange;
  }
  block_held_ = 1;
  uint32_t done = 0;
  const DosCode answer =
      dos_.SeekAndRead(file_.Handle(), offset, block_buffer_.data(), length, &done);
  read_found_end_ = FoundNothing(answer, done, length);
  const int16_t outcome = ReadOutcome(answer, done, length);
  if (outcome != code::kOk) {
    block_held_ = 0;
    return outcome;
  }
  block_first_ = n;
  return code::kOk;
}

int16_t DBFFile::PositionBlock(int32_t n) {
  if (n > nr_recs_ || n < 1) {
    block_first_ = PastLast(nr_recs_);
    block_held_ = 0;
    return code::kEndOfFile;
  }
  if (BlockMayServe() && block_held_ != 0 && n == block_first_) return code::kOk;
  return FillBlock(n);
}

int16_t DBFFile::ReadRecord(int32_t n, uint8_t* destination, int16_t* deleted) {
  // A failed open may have left no block: that file is not open either.
  if (status_ != code::kProperlyOpened || block_buffer_.empty()) {
    return code::kDbfNotProperlyOpened;
  }
  error_code_ = PositionBlock(n);
  if (n > nr_recs_ || n < 1) {
    std::memset(destination, 0, record_length_);
  } else if (error_code_ == 0) {
    std::memcpy(destination, block_buffer_.data(), record_length_);
  }
  *deleted = destination[0] == ' ' ? 0 : destination[0] == '*' ? 1 : -1;
  return error_code_;
}

int16_t DBFFile::ReadRecordUnderLock(int32_t n, uint8_t* destination) {
  // A read that never happens (its lock refused) found no end either.
  read_found_end_ = false;
  // A record before the lock map has a range that RecordRange accepts and
  // CoversLockMap refuses, so neither needs asking. There are such records
  // only in a shared table that is open with its block.
  const bool usual =
      n >= 1 && n <= nr_recs_ && n <= records_before_lock_map_ && locks_.LockedRecord() == 0;
  if (!usual) {
    int16_t deleted = 0;
    int16_t failure = LockRecordRange(n, 1, kLockWait);
    if (failure == code::kOk) failure = ReadRecord(n, destination, &deleted);
    const int16_t unlock = LockRecordRange(n, 1, kUnlock);
    error_code_ = failure != code::kOk ? failure : unlock;
    return error_code_;
  }
  const uint32_t offset = header_length_ + static_cast<uint32_t>(n - 1) * record_length_;
  const uint32_t length = record_length_;
  locks_.ReleaseStaleRanges();
  const LockWaitSubject record{LockWaitSubject::Kind::kRecord, n};
  DosServices::LockedRead done;
  block_held_ = 0;
  if (dos_.ReadUnderLock(file_.Handle(), offset, length, destination, record, &done)) {
    locks_.NoteRecordWait(0);
    block_first_ = n;
    error_code_ = code::kOk;
    return code::kOk;
  }
  locks_.NoteRecordWait(done.lock);
  // Any refusal of the lock is kLocked, as LockRange answers it.
  if (done.lock != 0) {
    error_code_ = code::kLocked;
    return error_code_;
  }
  read_found_end_ = FoundNothing(done.read, done.done, length);
  error_code_ = ReadOutcome(done.read, done.done, length);
  if (error_code_ == code::kOk) block_first_ = n;
  if (done.unlock != 0) {
    locks_.NoteStaleRecordRange(offset, length);
    if (error_code_ == code::kOk) error_code_ = code::kLocked;
  }
  return error_code_;
}

int16_t LockedRecord::Write(const uint8_t* source) {
  if (!file_.HoldsLockFor(n_)) return file_.RefuseUnlockedWrite();
  return file_.WriteRecord(n_, source);
}

int16_t LockedRecord::WriteFlag(uint8_t flag) {
  if (!file_.HoldsLockFor(n_)) return file_.RefuseUnlockedWrite();
  return file_.WriteFlag(n_, flag);
}

bool DBFFile::HoldsLockFor(int32_t n) const {
  uint32_t offset = 0;
  uint32_t length = 0;
  // A record no range reaches is refused by the write itself.
  if (!LockingActive() || !RecordRange(n, 1, &offset, &length)) return true;
  return locks_.HoldsRecordBytes(offset, length);
}

int16_t DBFFile::RefuseUnlockedWrite() {
  write_reached_file_ = false;
  error_code_ = code::kLocked;
  return error_code_;
}

bool LockedRecord::WriteReachedFile() const { return file_.write_reached_file_; }

int16_t DBFFile::WriteRecord(int32_t n, const uint8_t* source) {
  if (status_ != code::kProperlyOpened || block_buffer_.empty()) {
    return code::kDbfNotProperlyOpened;
  }
  // The run's copy of the record is older than what is written now.
  run_.Written(n);
  const int64_t number = n;
  if (number > int64_t{nr_recs_} + 1 || number < 1) {
    error_code_ = code::kEndOfFile;
    return error_code_;
  }

  if (number != block_first_) {
    PositionBlock(n);  // not kept: the write goes to the file all the same
  }
  // The block takes the record it holds, or the record just past the last
  // one when it stands there empty.
  const bool holds = number == block_first_ && block_held_ != 0;
  const bool appends =
      number == block_first_ && block_held_ == 0 && number == int64_t{nr_recs_} + 1;
  if (holds || appends) {
    std::memcpy(block_buffer_.data(), source, record_length_);
    block_held_ = 1;
  }

  uint32_t offset = 0;
  uint32_t length = 0;
  write_reached_file_ = false;
  if (!RecordRange(n, 1, &offset, &length)) {
    error_code_ = code::kRecordOutOfRange;
    return error_code_;
  }
  return WriteAndCommit(offset, source, length);
}

int16_t DBFFile::WriteFlag(int32_t n, uint8_t flag) {
  if (status_ != code::kProperlyOpened || block_buffer_.empty()) {
    return code::kDbfNotProperlyOpened;
  }
  run_.Written(n);
  write_reached_file_ = false;
  uint32_t offset = 0;
  uint32_t length = 0;
  if (n < 1 || n > nr_recs_ || !RecordRange(n, 1, &offset, &length)) {
    error_code_ = n < 1 || n > nr_recs_ ? code::kEndOfFile : code::kRecordOutOfRange;
    return error_code_;
  }
  WriteAndCommit(offset, &flag, 1);
  if (write_reached_file_ && block_first_ == n && block_held_ != 0) block_buffer_[0] = flag;
  return error_code_;
}

int16_t DBFFile::WriteAndCommit(uint32_t offset, const uint8_t* bytes, uint32_t count) {
  // No write without the record's range held: LockedRecord checks it
  // before every write, and nothing else writes a record.
  assert(!LockingActive() || locks_.HoldsRecordBytes(offset, count));
  // Shared, a write needs the share slot: a file that lost it (a commit
  // that could not take it back) is no longer seen by the other stations.
  if (LockingActive() && locks_.ShareSlot() == kShareSlots) {
    error_code_ = code::kLocked;
    return error_code_;
  }
  error_code_ = Code(dos_.Seek(file_.Handle(), offset));
  if (error_code_ != 0) return error_code_;
  uint32_t done = 0;
  error_code_ = WriteExactly(dos_, file_.Handle(), bytes, count, &done);
  write_reached_file_ = done > 0;
  if (error_code_ == 0)
    error_code_ = static_cast<int16_t>(CommitFile(dos_, file_, dos_open_mode_, locks_));
  if (error_code_ == 0) header_dirty_ = true;
  return error_code_;
}

int16_t DBFFile::RereadHeader() {
  error_code_ = Code(dos_.Seek(file_.Handle(), 0));
  if (error_code_ != 0) return error_code_;
  // Read aside, so that a short read never leaves a mixed header for the
  // close to write back.
  uint8_t header[kHeaderSize];
  error_code_ = ReadExactly(dos_, file_.Handle(), header, kHeaderSize);
  if (error_code_ != 0) return error_code_;
  // A count no record number reaches is a damaged header, kept out as the
  // open keeps it out: the count and header stay as they were.
  int32_t count = 0;
  if (!CountHeld(header, &count)) {
    error_code_ = code::kNotDbfFormat;
    return error_code_;
  }
  std::memcpy(header_, header, kHeaderSize);
  nr_recs_ = count;
  return error_code_;
}

int16_t DBFFile::DBFFileClose(std::unique_ptr<DBFFile>& file) {
  if (file == nullptr) return code::kDbfNotProperlyOpened;
  DBFFile& f = *file;
  if (f.status_ != code::kProperlyOpened) {
    // An open that failed before its header was accepted: nothing is
    // written, but the handle goes, and every lock with it.
    f.error_code_ = code::kDbfNotProperlyOpened;
    if (f.file_.IsOpen()) {
      f.file_.Close(f.dos_);  // its answer changes nothing of the 506
      f.locks_.HandleClosed();
    }
  } else {
    f.error_code_ = Code(f.dos_.Seek(f.file_.Handle(), 0));
    if (f.error_code_ == 0 && f.header_dirty_) {
      uint32_t written = 0;
      f.error_code_ = WriteExactly(f.dos_, f.file_.Handle(), f.header_, kHeaderSize, &written);
    }
    // The handle goes whatever came before, since the object goes too: the
    // share slot and any lock still held go with it. The first failure is
    // the outcome.
    const int16_t closed = Code(f.file_.Close(f.dos_));
    if (f.error_code_ == 0) f.error_code_ = closed;
    f.locks_.HandleClosed();
    f.status_ = 0;
    f.field_descriptors_.Reset();
    f.block_buffer_.Reset();
    f.run_.Stop();
  }
  const int16_t result = f.error_code_;
  file.reset();
  return result;
}

int16_t DBFFile::DBFFileRelease(std::unique_ptr<DBFFile>& file) {
  int16_t result = code::kOk;
  if (file == nullptr) return result;
  DBFFile& f = *file;
  if (f.file_.IsOpen()) {
    result = Code(f.file_.Close(f.dos_));
    f.locks_.HandleClosed();
  }
  f.status_ = 0;
  file.reset();
  return result;
}

DBFFile::~DBFFile() {
  // A caller who forgot the close still gives back the handle, and with it
  // the share slot and every lock; nothing is written, and the close's
  // outcome goes unheard.
  if (file_.IsOpen()) {
    file_.Close(dos_);
    locks_.HandleClosed();
  }
  // The lists go back before the object's own charge, as at a close.
  field_descriptors_.Reset();
  block_buffer_.Reset();
  run_.Stop();
  if (charged_) heap_.Uncharge(kSize);
}

int16_t DBFFile::LockNrRecs(uint16_t lock_type) {
  if (!LockingActive()) return code::kOperationFailed;
  return locks_.LockNrRecs(lock_type);
}

int16_t DBFFile::LockRecordRange(int32_t first, int32_t count, uint16_t lock_type) {
  return LockRecords(first, count, lock_type, FileLocks::WaitNotice::kNone);
}

int16_t DBFFile::LockRecordForChange(int32_t n) {
  const int16_t result = LockRecords(n, 1, kLockWait, FileLocks::WaitNotice::kNoted);
  // A station may have changed any record while this lock waited (at a
  // mark, a station on its edit screen): none is judged on the run's bytes
  // from before the wait.
  if (locks_.RecordsWaited()) run_.Waited();
  return result;
}

int16_t DBFFile::LockRecords(int32_t first, int32_t count, uint16_t lock_type,
                             FileLocks::WaitNotice notice) {
  if (!LockingActive()) return code::kOperationFailed;
  if (lock_type == kUnlock) return locks_.UnlockRecords();
  // A request refused here waited for nothing.
  locks_.NoteRecordWait(0);
  if (lock_type != kLockWait && lock_type != kLockOnce && lock_type != kLockTest) {
    return code::kIllegalLockingAction;  // and no call is made
  }
  if (const int16_t refused = locks_.RecordLockRefusal(lock_type)) return refused;
  uint32_t offset = 0;
  uint32_t length = 0;
  if (!RecordRange(first, count, &offset, &length)) return code::kRecordOutOfRange;
  // A record over the lock map's bytes (a table past 2 GiB) would wait on
  // the share slots that every other station holds as long as it has the
  // table open, that is for ever. Refused like a range past 4 GiB: it costs
  // that record, and the walk goes on behind it.
  if (CoversLockMap(offset, length)) return code::kRecordOutOfRange;
  if (lock_type == kLockTest) return locks_.TestRecords(offset, length);
  return locks_.LockRecords(first, offset, length, lock_type, notice);
}

bool DBFFile::CoversLockMap(uint32_t offset, uint32_t length) {
  // The share slots and the share-test byte behind them.
  constexpr uint64_t kFirst = kShareSlotOffset;
  constexpr uint64_t kEnd = uint64_t{kShareTestOffset} + 1;
  return length > 0 && offset < kEnd && uint64_t{offset} + length > kFirst;
}

uint16_t DBFFile::HeaderLength() const { return header_length_; }

uint16_t DBFFile::RecordLength() const { return record_length_; }

uint64_t DBFFile::RecordOffset(int32_t n) const {
  if (n < 1) return std::numeric_limits<uint64_t>::max();
  return uint64_t{header_length_} + static_cast<uint64_t>(n - 1) * record_length_;
}

bool DBFFile::RecordRange(int32_t first, int32_t count, uint32_t* offset, uint32_t* length) const {
  if (first < 1 || count < 0) return false;
  const uint64_t start = RecordOffset(first);
  const uint64_t bytes = static_cast<uint64_t>(count) * record_length_;
  if (start >= kAddressLimit || bytes > kAddressLimit - start) return false;
  *offset = static_cast<uint32_t>(start);
  *length = static_cast<uint32_t>(bytes);
  return true;
}

}  // namespace agenda
