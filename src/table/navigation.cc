// Navigation in file order: the read of a record that every move makes, the
// first record, skips, the at-end state.

#include <cassert>
#include <cstdint>
#include <cstring>

#include "errors/error_codes.h"
#include "file/locking.h"
#include "table/dbf_table.h"

namespace agenda {
namespace {

// The whole part of a skip count's magnitude, held inside 32 bits: the
// significand shifted by the exponent, with no floating point on the way.
constexpr Real48 kOne = Real48::One();

int32_t TruncatedCount(Real48 count) {
  if (count.IsZero()) return 0;
  const int exponent = count.exponent();
  constexpr int64_t kLargest = 2147483647;
  if (exponent >= 0) return static_cast<int32_t>(kLargest);  // 2^39 and more
  if (exponent <= -64) return 0;
  const uint64_t whole = count.significand() >> -exponent;
  return static_cast<int32_t>(whole < static_cast<uint64_t>(kLargest) ? whole : kLargest);
}

}  // namespace

int16_t DBFTable::DBFGetRecord(int32_t n) {
  MoveOutcome read;
  ReadRecordInto(n, &read);
  return read.read != code::kOk ? read.read : error_code_;
}

void DBFTable::ReadRecordInto(int32_t n, MoveOutcome* move) {
  // A report shows the last step entered. No report comes from inside the
  // read, so its first name is set only where the read ends before the next
  // one ("GetRecord") is entered.
  move->read_past_file_end = false;
  move->read_held_past_limit = false;
  // Converting on demand, the open guarantees the file and the buffers.
  if (!on_demand_ && (file_object_ == nullptr || record_buffer_.empty() || saved_record_.empty())) {
    context_.EnterStep("DBFGetRecord");
    move->read = code::kDbfNotProperlyOpened;
    return;
  }
  DBFFile& file = *file_object_;
  if (n > DBFRecordCount() && shared_) {
    context_.EnterStep("DBFGetRecord");
    const int16_t reread = RereadCountFor(n);
    if (reread != code::kOk) move->count_reread = reread;
  }
  if (n < 1 || n > DBFRecordCount()) {
    context_.EnterStep("DBFGetRecord");
    if (n < 1) {
      at_bof_ = true;
    } else {
      at_eof_ = true;
    }
    move->read = code::kEndOfFile;
    return;
  }
  context_.EnterStep("GetRecord");
  int16_t failure;
  if (shared_) {
    // A read whose lock could not be given back is not vouched for either;
    // the table file gives the range back before its next lock.
    // A walk's table serves it from its run; any other reads it alone.
    failure = file.ReadRecordInRun(n, record_buffer_.data());
  } else {
    int16_t deleted = 0;
    failure = file.ReadRecord(n, record_buffer_.data(), &deleted);
  }
  move->read = failure;
  if (failure != code::kOk) {
    // The buffer may still hold the previous record: it must never pass for
    // record n, neither in the image nor in a write-back.
    DBFBlankRecord(record_buffer_.data());
    loaded_record_ = 0;
    load_error_ = failure;
    move->read_past_file_end = file.ReadFoundFileEnd();
    move->read_held_past_limit = shared_ && file.Locks().WaitGivenUp();
  } else {
    loaded_record_ = n;
    load_error_ = code::kOk;
  }
  std::memcpy(saved_record_.data(), record_buffer_.data(), record_length_);
  ImageFromSaved();
  context_.EnterStep("EndGetRecord");
}

int16_t DBFTable::RereadCountFor(int32_t n) {
  if (!shared_ || file_object_ == nullptr || n <= DBFRecordCount()) return code::kOk;
  DBFFile& file = *file_object_;
  // Another station may have appended: take the count from the header.
  // Never without the count's lock, which keeps another station's update
  // of the header out while it is read.
  int16_t reread = file.LockNrRecs(kLockWait);
  if (reread == code::kOk) {
    reread = file.RereadHeader();
    const int16_t unlock = file.LockNrRecs(kUnlock);
    if (reread == code::kOk) reread = unlock;
  }
  return reread;
}

bool DBFTable::DBFRecordGood() {
  context_.EnterStep("DBFRecordGood");
  return DBFAcceptRecord();
}

void DBFTable::DBFSetAtEnd() {
  // No lock follows at the end to give back a range whose unlock failed:
  // it is tried again now, so that nothing but the share slot stays held
  // while the table stays open.
  if (file_object_ != nullptr) file_object_->RetryFailedUnlocks();
  at_eof_ = true;
  at_bof_ = true;
  record_number_ = 0;
  loaded_record_ = 0;
  DBFBlankRecord(record_buffer_.data());
  if (!record_buffer_.empty() && !saved_record_.empty()) {
    std::memcpy(saved_record_.data(), record_buffer_.data(), record_length_);
  }
  ImageFromSaved();
}

MoveOutcome& DBFTable::LeaveRecord() {
  at_eof_ = false;
  at_bof_ = false;
  DBFPutChanges();
  MoveOutcome& outcome = last_move_;
  outcome = MoveOutcome();
  outcome.write_back = error_code_;
  return outcome;
}

const MoveOutcome& DBFTable::DBFGoTop() {
  context_.EnterStep("DBFGoTop");
  MoveOutcome& outcome = LeaveRecord();
  record_number_ = 1;
  ReadRecordInto(1, &outcome);
  error_code_ = outcome.Code();
  // Only a table without records (502) has no record to stand on. Any
  // other failure (record 1 could not be read, or the write-back before it
  // failed) costs no more than itself: the position stays on record 1,
  // blank when it was not read, and a skip goes on at record 2 instead of
  // ending the walk.
  if (error_code_ != code::kOk && DBFRecordCount() < 1) {
    DBFSetAtEnd();
  } else {
    // Every record is accepted, so record 1 is the top.
    DBFRecordGood();
  }
  context_.EnterStep("End GoTop");
  return outcome;
}

const MoveOutcome& DBFTable::DBFGoToRecord(int32_t n) {
  context_.EnterStep("DBFGoToRecord");
  MoveOutcome& outcome = LeaveRecord();
  ReadRecordInto(n, &outcome);
  // Outside the table the read touched neither the buffers nor the record
  // they hold: the position stays with them.
  const bool outside = outcome.read == code::kEndOfFile && (n < 1 || n > DBFRecordCount());
  if (!outside) record_number_ = n;
  error_code_ = outcome.Code();
  context_.EnterStep("End GoToRecord");
  return outcome;
}

const MoveOutcome& DBFTable::DBFSkip(Real48 count) {
  // A report shows the last step entered. Past this test the write-back
  // enters its own step before it can report, and the read enters one
  // before anything else can, so the skip's name is needed only where the
  // skip ends here, and the write-back's only where it writes.
  if (count.IsZero()) {
    context_.EnterStep("DBFSkip");
    static constexpr MoveOutcome kNoMove;
    return kNoMove;
  }
  at_eof_ = false;
  at_bof_ = false;
  int32_t last_accepted = record_number_;
  WriteBackIfChanged();
  MoveOutcome& outcome = last_move_;
  outcome = MoveOutcome();
  outcome.write_back = error_code_;

  const bool forward = !count.IsNegative();
  // A skip by one, nearly every skip, stops at its first accepted record.
  const int32_t wanted = count == kOne ? 1 : TruncatedCount(count);
  int32_t passed = 0;
  // The test stands at the end: every non-zero count moves at least once.
  do {
    // 64 bits, so that a step from either end of the range cannot wrap.
    int64_t next = static_cast<int64_t>(record_number_) + (forward ? 1 : -1);
    if (forward && next > DBFRecordCount()) {
      at_eof_ = true;
      next = last_accepted;
    } else if (!forward && next < 1) {
      at_bof_ = true;
      next = last_accepted;
    }
    record_number_ = static_cast<int32_t>(next);
    if (outcome.read != code::kOk) outcome.passed_over = outcome.read;
    ReadRecordInto(record_number_, &outcome);
    // Each failed read replaces the code; a good one passes the last
    // failure on (the write-back's, at first): ErrorCode follows Code().
    if (outcome.read != code::kOk) error_code_ = outcome.read;
    if (DBFRecordGood()) {
      ++passed;
      last_accepted = record_number_;
    }
  } while (passed < wanted && !(forward ? at_eof_ : at_bof_));
  // At either end no lock of a walk follows to give back a range whose
  // unlock failed: it is tried again now.
  if ((at_eof_ || at_bof_) && file_object_ != nullptr) file_object_->RetryFailedUnlocks();
  assert(error_code_ == outcome.Code());
  return outcome;
}

}  // namespace agenda
