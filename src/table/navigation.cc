// Navigation in file order: the read of a record that every move makes, the
// first record, skips, the at-end state.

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
  // A report shows the last step entered. No report comes from inside the
  // read, so its first name is set only where the read ends before the next
  // one ("GetRecord") is entered.
  CountRereadError = code::kOk;
  // Converting on demand, the open guarantees the file and the buffers.
  if (!on_demand_ && (FileObject == nullptr || RecordBuffer.empty() || SavedRecord.empty())) {
    context_.ProcessName.Set("DBFGetRecord");
    return code::kDbfNotProperlyOpened;
  }
  DBFFile& file = *FileObject;
  if (n > DBFRecordCount() && Shared) {
    context_.ProcessName.Set("DBFGetRecord");
    // Another station may have appended: take the count from the header.
    // Never without the count's lock, which keeps another station's update
    // of the header out while it is read.
    CountRereadError = file.LockNrRecs(kLockWait);
    if (CountRereadError == code::kOk) {
      CountRereadError = file.RereadHeader();
      const int16_t unlock = file.LockNrRecs(kUnlock);
      if (CountRereadError == code::kOk) CountRereadError = unlock;
    }
  }
  if (n < 1 || n > DBFRecordCount()) {
    context_.ProcessName.Set("DBFGetRecord");
    if (n < 1) {
      AtBOF = true;
    } else {
      AtEOF = true;
    }
    return code::kEndOfFile;
  }
  context_.ProcessName.Set("GetRecord");
  int16_t failure = code::kOk;
  if (Shared) {
    // A read whose lock could not be given back is not vouched for either;
    // the table file gives the range back before its next lock.
    // A walk's table serves it from its run; any other reads it alone.
    failure = file.ReadRecordInRun(n, RecordBuffer.data());
  } else {
    int16_t deleted = 0;
    failure = file.ReadRecord(n, RecordBuffer.data(), &deleted);
  }
  int16_t result;
  if (failure != code::kOk) {
    // The buffer may still hold the previous record: it must never pass for
    // record n, neither in the image nor in a write-back.
    DBFBlankRecord(RecordBuffer.data());
    loaded_record_ = 0;
    load_error_ = failure;
    result = failure;
  } else {
    loaded_record_ = n;
    load_error_ = code::kOk;
    result = ErrorCode;
  }
  std::memcpy(SavedRecord.data(), RecordBuffer.data(), record_length_);
  ImageFromSaved();
  context_.ProcessName.Set("EndGetRecord");
  return result;
}

bool DBFTable::DBFRecordGood() {
  context_.ProcessName.Set("DBFRecordGood");
  return DBFAcceptRecord();
}

void DBFTable::DBFSetAtEnd() {
  // No lock follows at the end to give back a range whose unlock failed:
  // it is tried again now, so that nothing but the share slot stays held
  // while the table stays open.
  if (FileObject != nullptr) FileObject->RetryFailedUnlocks();
  AtEOF = true;
  AtBOF = true;
  RecordNumber = 0;
  loaded_record_ = 0;
  DBFBlankRecord(RecordBuffer.data());
  if (!RecordBuffer.empty() && !SavedRecord.empty()) {
    std::memcpy(SavedRecord.data(), RecordBuffer.data(), record_length_);
  }
  ImageFromSaved();
}

void DBFTable::DBFGoTop() {
  context_.ProcessName.Set("DBFGoTop");
  AtEOF = false;
  AtBOF = false;
  DBFPutChanges();
  WriteBackError = ErrorCode;
  RecordNumber = 1;
  ErrorCode = DBFGetRecord(1);
  // Only a table without records (502) has no record to stand on. Any
  // other failure (record 1 could not be read, or the write-back before it
  // failed) costs no more than itself: the position stays on record 1,
  // blank when it was not read, and a skip goes on at record 2 instead of
  // ending the walk.
  if (ErrorCode != code::kOk && DBFRecordCount() < 1) {
    DBFSetAtEnd();
  } else {
    // Every record is accepted, so record 1 is the top.
    DBFRecordGood();
  }
  context_.ProcessName.Set("End GoTop");
}

void DBFTable::DBFSkip(Real48 count) {
  // A report shows the last step entered. Past this test the write-back
  // enters its own step before it can report, and the read enters one
  // before anything else can, so the skip's name is needed only where the
  // skip ends here, and the write-back's only where it writes.
  if (count.IsZero()) {
    context_.ProcessName.Set("DBFSkip");
    return;
  }
  AtEOF = false;
  AtBOF = false;
  int32_t last_accepted = RecordNumber;
  WriteBackIfChanged();
  WriteBackError = ErrorCode;

  const bool forward = !count.IsNegative();
  // A skip by one, nearly every skip, stops at its first accepted record.
  const int32_t wanted = count == kOne ? 1 : TruncatedCount(count);
  int32_t passed = 0;
  // The test stands at the end: every non-zero count moves at least once.
  do {
    // 64 bits, so that a step from either end of the range cannot wrap.
    int64_t next = static_cast<int64_t>(RecordNumber) + (forward ? 1 : -1);
    if (forward && next > DBFRecordCount()) {
      AtEOF = true;
      next = last_accepted;
    } else if (!forward && next < 1) {
      AtBOF = true;
      next = last_accepted;
    }
    RecordNumber = static_cast<int32_t>(next);
    ErrorCode = DBFGetRecord(RecordNumber);
    if (DBFRecordGood()) {
      ++passed;
      last_accepted = RecordNumber;
    }
  } while (passed < wanted && !(forward ? AtEOF : AtBOF));
  // At either end no lock of a walk follows to give back a range whose
  // unlock failed: it is tried again now.
  if ((AtEOF || AtBOF) && FileObject != nullptr) FileObject->RetryFailedUnlocks();
}

}  // namespace agenda
