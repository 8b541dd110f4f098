// Deletion and write-back of the current record.

#include <bit>
#include <cstring>

#include "errors/error_codes.h"
#include "file/locking.h"
#include "table/dbf_table.h"
#include "table/record_image.h"
#include "table/short_bytes.h"

namespace agenda {

bool DBFTable::MergeImageIntoRecord() {
  // An image still as read leaves RecordBuffer as it is: nothing is written
  // from it, and the next read or mark puts the record there anew.
  if (ImageAsRead()) return false;
  std::memcpy(record_buffer_.data(), saved_record_.data(), record_length_);
  LayImageChanges();
  return true;
}

bool DBFTable::ApplyImageChanges() {
  if (ImageAsRead()) return false;
  LayImageChanges();
  return true;
}

bool DBFTable::ImageAsReadBySlots() const {
  // The shadow is the image as SavedRecord converts: a slot (or the flag)
  // whose bytes are still the shadow's holds what the saved bytes give.
  if (!shadow_valid_) return false;
  if (!on_demand_)
    return std::memcmp(pas_rec_.data(), shadow_, static_cast<size_t>(image_size_)) == 0;
  // On demand a slot not converted for this record was never handed out for
  // it, so it cannot hold a change; the flag is converted at every read.
  if (pas_rec_[0] != shadow_[0]) return false;
  for (uint64_t bits = converted_; bits != 0; bits &= bits - 1) {
    const int i = std::countr_zero(bits);
    const uint32_t at = slot_at_[i];
    if (!SameShort(pas_rec_.data() + at, shadow_ + at, slot_at_[i + 1] - at)) return false;
  }
  return true;
}

void DBFTable::LayImageChanges() {
  // Only what was changed through the image is formatted anew. A field whose
  // slot still holds what its stored bytes convert to keeps the bytes it has
  // in RecordBuffer: a blank number stays blank, a year outside 1930..2029
  // keeps its century, an odd logical or flag byte stays as it is. A slot
  // (or the flag) still as the shadow holds it is unchanged without
  // converting its saved bytes again.
  const uint8_t* shadow = shadow_valid_ ? shadow_ : nullptr;
  if ((shadow == nullptr || pas_rec_[0] != shadow[0]) &&
      FlagToImage(saved_record_[0]) != (pas_rec_[0] != 0 ? 1 : 0)) {
    record_buffer_[0] = pas_rec_[0] != 0 ? '*' : ' ';
  }
  if (on_demand_) {
    for (uint64_t bits = converted_; bits != 0; bits &= bits - 1) {
      const int i = std::countr_zero(bits);
      const uint32_t at = slot_at_[i];
      if (!SameShort(pas_rec_.data() + at, shadow_ + at, slot_at_[i + 1] - at)) {
        ApplySlot(static_cast<int16_t>(i), at);
      }
    }
    return;
  }
  uint32_t at_image = 1;
  const FieldDescriptor* fields = FieldDescriptors();
  for (int16_t i = 0; i < field_count_; ++i) {
    const uint32_t slot_size = SlotSize(fields[i]);
    if (shadow == nullptr ||
        std::memcmp(pas_rec_.data() + at_image, shadow + at_image, slot_size) != 0) {
      ApplySlot(i, at_image);
    }
    at_image += slot_size;
  }
}

void DBFTable::ApplySlot(int16_t field, uint32_t at_image) {
  const FieldDescriptor& descriptor = FieldDescriptors()[field];
  uint8_t slot[kLargestSlot];
  FieldToSlot(descriptor, saved_record_.data() + descriptor.Position, slot, context_.Dates());
  if (!SlotsEqual(descriptor, slot, pas_rec_.data() + at_image)) {
    SlotToField(descriptor, pas_rec_.data() + at_image, record_buffer_.data() + descriptor.Position,
                context_.Dates());
  }
}

bool DBFTable::RebuildRecordFromImage() { return MergeImageIntoRecord(); }

bool DBFTable::RecordDiffersFromSaved() const {
  // Buffers that hold no record as read (none yet, a failed read, the
  // at-end state) are never written under any number.
  if (record_number_ == 0 || record_number_ != loaded_record_) return false;
  return std::memcmp(record_buffer_.data(), saved_record_.data(), record_length_) != 0;
}

bool DBFTable::DBFRecordChanged() {
  // Without the three buffers there is nothing to rebuild or to write.
  if (!HoldsBuffers()) return false;
  // An image still as read rebuilds to the saved record: nothing changed.
  if (!RebuildRecordFromImage()) return false;
  return RecordDiffersFromSaved();
}

int16_t DBFTable::DeleteRecord() { return DeleteRecordIf(nullptr).code; }

DBFTable::DeleteOutcome DBFTable::DeleteRecordIf(RecordTest test) {
  context_.EnterStep("DeleteRecord");
  if (file_object_ == nullptr || !HoldsBuffers() || record_number_ == 0 ||
      record_number_ != loaded_record_) {
    // A record that was not read cannot be marked: writing the buffers would
    // put other bytes under its number.
    if (record_number_ < 1 || record_number_ > DBFRecordCount()) {
      error_code_ = code::kEndOfFile;
    } else {
      error_code_ = load_error_ != code::kOk ? load_error_ : code::kOperationFailed;
    }
    DBFReportError(record_number_);
    return {DeleteResult::kFailed, error_code_};
  }
  // Decided and made under one lock: shared, the test and the mark go onto
  // the record as the file holds it now, since another station may have
  // edited it since we read it. Single-user no other station writes: the
  // record as saved.
  if (!shared_) {
    std::memcpy(record_buffer_.data(), saved_record_.data(), record_length_);
  }
  uint8_t flag_before = record_buffer_[0];
  bool passed = true;
  bool may_stand = false;
  const DBFFile::RecordOutcome outcome = file_object_->UpdateRecordUnderLock(
      record_number_, record_buffer_.data(), shared_, [&](LockedRecord& record) {
        flag_before = record.Bytes()[0];
        passed = flag_before != kEndOfFileMark && (test == nullptr || test(*this, record.Bytes()));
        return passed ? WriteMark(record, flag_before, &may_stand) : code::kOk;
      });
  const int16_t answer = outcome.code;
  const DBFFile::RecordStep failed_at = outcome.failed_at;
  // A failed unlock comes after the decision and the write: it is reported,
  // but what was decided stands.
  const bool unlock_failed = failed_at == DBFFile::RecordStep::kUnlock;
  const int16_t failure = unlock_failed ? code::kOk : answer;
  const int16_t unlock = unlock_failed ? answer : code::kOk;

  if (failure == code::kOk && passed) {
    // The record as written is the saved record, and the image shows it: the
    // write-back of the next move finds nothing left to write.
    std::memcpy(saved_record_.data(), record_buffer_.data(), record_length_);
    ImageFromSaved();
    error_code_ = unlock;
    if (error_code_ != code::kOk) DBFReportError(record_number_);
    return {DeleteResult::kMarked, error_code_};
  }
  // Nothing of the attempt stays in the buffers: the next move's write-back
  // neither makes a mark that was refused nor tries a failed one again.
  std::memcpy(record_buffer_.data(), saved_record_.data(), record_length_);
  if (failure == code::kOk) {
    // The record no longer passes the test: left as the file holds it.
    error_code_ = unlock;
    if (error_code_ != code::kOk) DBFReportError(record_number_);
    return {DeleteResult::kNotPassed, error_code_, false, flag_before == kEndOfFileMark};
  }
  error_code_ = failure;
  // A record another station still held at the wait limit is no fault: the
  // caller names it, as after a read held there, and nothing reports it.
  const bool held = failed_at == DBFFile::RecordStep::kLock && file_object_->Locks().WaitGivenUp();
  if (held) return {DeleteResult::kFailed, error_code_, held};
  DBFReportError(record_number_);
  if (may_stand) return {DeleteResult::kMaybeMarked, error_code_};
  return {DeleteResult::kFailed, error_code_, held};
}

int16_t DBFTable::WriteMark(LockedRecord& record, uint8_t stored_flag, bool* may_stand) {
  // One write carries the changes made through the image as well. Where
  // there are none, every other byte of the record is already in the file
  // as RecordBuffer holds it (shared: just read under this lock; single-user:
  // as saved, and no other station writes), so the flag byte goes alone.
  const bool whole = ApplyImageChanges();
  record_buffer_[0] = '*';
  const int16_t failure = whole ? record.Write(record_buffer_.data()) : record.WriteFlag('*');
  if (failure == code::kOk || !record.WriteReachedFile()) return failure;
  // Some of it reached the file, where other stations and a preview read it
  // whether it was committed or not (a failed commit leaves it in the page
  // cache). The flag goes back as stored, committed, so that a record
  // reported as not marked does not show the mark either.
  *may_stand = record.WriteFlag(stored_flag) != code::kOk;
  return failure;
}

bool DBFTable::PrepareUpdate(int32_t n, UpdateOutcome* outcome) {
  context_.EnterStep("DBFUpdateRecord");
  error_code_ = code::kOk;
  if (file_object_ == nullptr || !HoldsBuffers()) {
    error_code_ = code::kDbfNotProperlyOpened;
  } else if (n == record_number_) {
    // The write-back enters a name of its own where it writes.
    WriteBackIfChanged();
    context_.EnterStep("DBFUpdateRecord");
  }
  if (error_code_ == code::kOk) error_code_ = RereadCountFor(n);
  if (error_code_ == code::kOk && (n < 1 || n > DBFRecordCount())) error_code_ = code::kEndOfFile;
  outcome->code = error_code_;
  return error_code_ == code::kOk;
}

int16_t DBFTable::WriteUpdate(LockedRecord& record, uint8_t stored_flag, UpdateOutcome* outcome) {
  int16_t failure = code::kOk;
  switch (outcome->change) {
    case RecordChange::kNone:
      return code::kOk;
    case RecordChange::kFlag:
      failure = record.WriteFlag(record.Bytes()[0]);
      break;
    case RecordChange::kRecord:
      failure = record.Write(record.Bytes());
      break;
  }
  if (failure == code::kOk || !record.WriteReachedFile()) return failure;
  // Some of it reached the file, where other stations read it whether it
  // was committed or not: the flag goes back as stored, so that a change
  // reported as not made does not show in the flag either.
  const bool flag_back = record.WriteFlag(stored_flag) == code::kOk;
  outcome->may_stand = !flag_back || outcome->change == RecordChange::kRecord;
  return failure;
}

void DBFTable::FinishUpdate(int32_t n, const uint8_t* record, UpdateOutcome* outcome) {
  outcome->held_past_limit = outcome->failed_at == DBFFile::RecordStep::kLock && shared_ &&
                             file_object_->Locks().WaitGivenUp();
  outcome->read_past_file_end =
      outcome->failed_at == DBFFile::RecordStep::kRead && file_object_->ReadFoundFileEnd();
  const bool done =
      outcome->code == code::kOk || outcome->failed_at == DBFFile::RecordStep::kUnlock;
  if (done && n == loaded_record_ && n == record_number_) {
    // The current record as the operation left it: the next move's
    // write-back finds nothing to write for it.
    std::memcpy(saved_record_.data(), record, record_length_);
    std::memcpy(record_buffer_.data(), record, record_length_);
    ImageFromSaved();
  }
  error_code_ = outcome->code;
}

void DBFTable::WriteBackChanges() {
  context_.EnterStep("DBFPutChanges");
  // The rebuild, then the comparison: an image known to be as read needs no
  // comparison at all.
  if (!RebuildRecordFromImage() || !RecordDiffersFromSaved()) return;
  // Shared, our changes go over the record as the file holds it now, so an
  // edit another station made since our read (to other fields) is kept.
  const bool read = shared_;
  const DBFFile::RecordOutcome outcome = file_object_->UpdateRecordUnderLock(
      record_number_, record_buffer_.data(), read, [&](LockedRecord& record) {
        if (read) ApplyImageChanges();
        return record.Write(record_buffer_.data());
      });
  const int16_t answer = outcome.code;
  const DBFFile::RecordStep failed_at = outcome.failed_at;
  // A failed unlock after a good write is not the write-back's failure.
  error_code_ = failed_at == DBFFile::RecordStep::kUnlock ? code::kOk : answer;
  if (failed_at == DBFFile::RecordStep::kRead) {
    // Never a partial read in the buffer: the record as saved, with our
    // changes over it.
    std::memcpy(record_buffer_.data(), saved_record_.data(), record_length_);
    ApplyImageChanges();
  }
  if (failed_at != DBFFile::RecordStep::kLock) context_.EnterStep("updaterecord2");
  if (error_code_ != code::kOk) {
    DBFReportError(record_number_);
    return;
  }
  // The record as written is the saved record, and the image shows it, as
  // after a mark: the next write-back finds nothing left to write.
  std::memcpy(saved_record_.data(), record_buffer_.data(), record_length_);
  ImageFromSaved();
  DBFModifykeys();
}

void DBFTable::DBFModifykeys() {
  context_.EnterStep("DBFModifykeys");
  // No index is ever open: there are no keys to keep up to date.
}

}  // namespace agenda
