// Deletion and write-back of the current record.

#include <cstring>

#include "errors/error_codes.h"
#include "errors/process_name.h"
#include "file/locking.h"
#include "table/dbf_table.h"
#include "table/record_image.h"

namespace agenda {

bool DBFTable::MergeImageIntoRecord() {
  std::memcpy(RecordBuffer, SavedRecord, record_length_);
  return ApplyImageChanges();
}

bool DBFTable::ApplyImageChanges() {
  // Only what was changed through the image is formatted anew. A field whose
  // slot still holds what its stored bytes convert to keeps the bytes it has
  // in RecordBuffer: a blank number stays blank, a year outside 1930..2029
  // keeps its century, an odd logical or flag byte stays as it is.
  // The shadow is the image as SavedRecord converts: a slot (or the flag)
  // whose bytes are still the shadow's holds what the saved bytes give, so
  // it is unchanged without converting them again.
  const uint8_t* shadow = shadow_valid_ ? shadow_ : nullptr;
  if (shadow != nullptr && std::memcmp(PasRec, shadow, static_cast<size_t>(ImageSize)) == 0) {
    return false;
  }
  if ((shadow == nullptr || PasRec[0] != shadow[0]) &&
      FlagToImage(SavedRecord[0]) != (PasRec[0] != 0 ? 1 : 0)) {
    RecordBuffer[0] = PasRec[0] != 0 ? '*' : ' ';
  }
  uint8_t slot[kLargestSlot];
  uint32_t at_record = 1;
  uint32_t at_image = 1;
  for (int16_t i = 0; i < FieldCount; ++i) {
    const FieldDescriptor& field = FieldDescriptors[i];
    const uint32_t slot_size = SlotSize(field);
    if (shadow != nullptr && std::memcmp(PasRec + at_image, shadow + at_image, slot_size) == 0) {
      at_record += field.Width;
      at_image += slot_size;
      continue;
    }
    FieldToSlot(field, SavedRecord + at_record, slot);
    if (!SlotsEqual(field, slot, PasRec + at_image)) {
      SlotToField(field, PasRec + at_image, RecordBuffer + at_record);
    }
    at_record += field.Width;
    at_image += slot_size;
  }
  return true;
}

int16_t DBFTable::ReadUnderLock() {
  int16_t deleted = 0;
  int16_t read = FileObject->ReadRecord(RecordNumber, RecordBuffer, &deleted);
  if (read != code::kOk) std::memcpy(RecordBuffer, SavedRecord, record_length_);
  return read;
}

bool DBFTable::DBFRecordChanged() {
  // Without the three buffers there is nothing to rebuild or to write.
  if (RecordBuffer == nullptr || SavedRecord == nullptr || PasRec == nullptr) return false;
  // An image still as read rebuilds to the saved record: nothing changed.
  if (ConvertImage && !MergeImageIntoRecord()) return false;
  // Buffers that hold no record as read (none yet, a failed read, the
  // at-end state) are never written under any number.
  if (RecordNumber == 0 || RecordNumber != loaded_record_) return false;
  return std::memcmp(RecordBuffer, SavedRecord, record_length_) != 0;
}

void DBFTable::DeleteRecord() {
  SetProcessName("DeleteRecord");
  if (FileObject == nullptr || RecordBuffer == nullptr || PasRec == nullptr || RecordNumber == 0 ||
      RecordNumber != loaded_record_) {
    // A record that was not read cannot be marked: writing the buffers would
    // put other bytes under its number.
    if (RecordNumber < 1 || RecordNumber > DBFRecordCount()) {
      ErrorCode = code::kEndOfFile;
    } else {
      ErrorCode = load_error_ != code::kOk ? load_error_ : code::kOperationFailed;
    }
    DBFReportError();
    return;
  }
  int16_t lock = code::kOk;
  if (Shared) lock = FileObject->LockRecordRange(RecordNumber, 1, kLockWait);
  // Shared, the mark goes onto the record as the file holds it under our
  // lock: another station may have edited it since we read it. (Without the
  // image's conversions the buffer itself is the caller's record, kept.)
  int16_t read = code::kOk;
  if (lock == code::kOk && Shared && ConvertImage) read = ReadUnderLock();
  RecordBuffer[0] = '*';
  PasRec[0] = 1;
  // Never written while another station may hold the record, nor over bytes
  // that could not be read: the mark stays in the buffers, and the
  // write-back of the next move tries again.
  if (lock != code::kOk) {
    ErrorCode = lock;
  } else if (read != code::kOk) {
    ErrorCode = read;
  } else {
    ErrorCode = FileObject->WriteRecord(RecordNumber, RecordBuffer);
  }
  if (Shared) FileObject->LockRecordRange(RecordNumber, 1, kUnlock);
  if (ErrorCode != code::kOk) DBFReportError();
}

void DBFTable::DBFPutChanges() {
  SetProcessName("DBFPutChanges");
  ErrorCode = code::kOk;
  if (!DBFRecordChanged()) return;
  if (Shared) {
    int16_t lock = FileObject->LockRecordRange(RecordNumber, 1, kLockWait);
    if (lock != code::kOk) {
      ErrorCode = lock;
      FileObject->LockRecordRange(RecordNumber, 1, kUnlock);
      DBFReportError();
      return;
    }
  }
  // Shared, our changes go over the record as the file holds it now, so an
  // edit another station made since our read (to other fields) is kept.
  int16_t read = code::kOk;
  if (Shared && ConvertImage) {
    read = ReadUnderLock();
    ApplyImageChanges();
  }
  ErrorCode = read != code::kOk ? read : FileObject->WriteRecord(RecordNumber, RecordBuffer);
  SetProcessName("updaterecord2");
  if (Shared) FileObject->LockRecordRange(RecordNumber, 1, kUnlock);
  if (ErrorCode != code::kOk) {
    DBFReportError();
    return;
  }
  DBFModifykeys();
}

void DBFTable::DBFModifykeys() {
  SetProcessName("DBFModifykeys");
  // No index is ever open: there are no keys to keep up to date.
}

}  // namespace agenda
