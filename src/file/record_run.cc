// The walk's run reads: the run's state, and the table file's read of a
// record through it.

#include "file/record_run.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors/error_codes.h"
#include "file/table_file.h"

namespace agenda {

int32_t RecordRun::RunLength(int32_t wanted, uint16_t record_length) {
  if (record_length == 0) return 0;
  const int32_t by_bytes = static_cast<int32_t>(kMostBytes / record_length);
  const int32_t length = std::min(wanted, by_bytes);
  return length >= 2 ? length : 0;
}

int16_t RecordRun::Start(Heap& heap, int32_t wanted, uint16_t record_length, int32_t last) {
  // A table shorter than a run needs no more than its records.
  const int32_t length = std::min(RunLength(wanted, record_length), last);
  if (length < 2) return code::kOk;
  const uint32_t bytes = static_cast<uint32_t>(length) * record_length;
  if (heap.MaxAvail() < bytes) return code::kMemoryAllocation;
  HeapBuffer buffer = HeapBuffer::Allocate(heap, bytes);
  if (buffer.empty()) return code::kMemoryAllocation;
  buffer_ = std::move(buffer);
  length_ = length;
  record_length_ = record_length;
  last_ = last;
  return code::kOk;
}

void RecordRun::Stop() {
  buffer_.Reset();
  length_ = 0;
  base_ = first_ = end_ = 0;
  split_end_ = split_length_ = 0;
  alone_from_ = alone_end_ = 0;
}

int32_t RecordRun::PieceAt(int32_t n) const {
  if (n < split_end_) return std::min(split_length_, split_end_ - n);
  return std::min(length_, last_ - n + 1);
}

void RecordRun::Refused(int32_t n, int32_t count) {
  // A fresh run becomes the run being split; inside it, only the piece
  // that was refused is halved.
  if (n >= split_end_) split_end_ = n + count;
  split_length_ = std::max(count / 2, int32_t{1});
}

void RecordRun::Filled(int32_t n, int32_t count) {
  base_ = n;
  first_ = n;
  end_ = n + count;
}

void RecordRun::Failed(int32_t n, int32_t count) {
  first_ = end_ = 0;
  alone_from_ = n;
  alone_end_ = n + count;
}

void RecordRun::ReadAlone(int32_t /*n*/) {
  // The record that refused the run's lock has been waited for and read:
  // whatever held it has let go, so the records behind it are tried as a
  // whole run again, read after the wait. (The buffer holds only records
  // before n here; it is emptied all the same, so that the rule does not
  // rest on that.)
  split_end_ = 0;
  split_length_ = 0;
  Waited();
}

void RecordRun::Written(int32_t n) {
  if (Holds(n)) first_ = n + 1;
}

int16_t DBFFile::StartRunReads(int32_t wanted) {
  // Only a shared table that opened well reads under locks at all; a run
  // never reaches the share slots or past the count known now.
  if (records_before_lock_map_ == 0 || block_buffer_.empty()) return code::kOk;
  return run_.Start(heap_, wanted, record_length_, std::min(nr_recs_, records_before_lock_map_));
}

int16_t DBFFile::ReadRecordInRun(int32_t n, uint8_t* destination) {
  const bool in_runs = run_.Active() && n >= 1 && n <= run_.Last() && n <= nr_recs_ &&
                       locks_.LockedRecord() == 0 && !run_.ReadsAlone(n);
  if (in_runs && !run_.Holds(n)) {
    int32_t count = run_.PieceAt(n);
    while (count > 1) {
      // Both inside the records before the lock map, so neither wraps.
      const uint32_t offset = header_length_ + static_cast<uint32_t>(n - 1) * record_length_;
      const uint32_t length = static_cast<uint32_t>(count) * record_length_;
      // Never waits: a refusal splits the run instead.
      if (locks_.LockRecords(n, offset, length, kLockOnce) != code::kOk) {
        run_.Refused(n, count);
        count = run_.PieceAt(n);
        continue;
      }
      uint32_t done = 0;
      const DosCode read = dos_.SeekAndRead(file_.Handle(), offset, run_.Buffer(), length, &done);
      const int16_t unlock = locks_.UnlockRecords();
      if (read == 0 && done == length && unlock == 0) {
        run_.Filled(n, count);
      } else {
        // Not vouched for: each of the run's records is read again alone.
        run_.Failed(n, count);
      }
      break;
    }
  }
  if (in_runs && run_.Holds(n)) {
    std::memcpy(destination, run_.Record(n), record_length_);
    block_held_ = 0;
    block_first_ = n;
    read_found_end_ = false;
    error_code_ = code::kOk;
    return code::kOk;
  }
  const int16_t result = ReadRecordUnderLock(n, destination);
  if (in_runs) run_.ReadAlone(n);
  return result;
}

}  // namespace agenda
