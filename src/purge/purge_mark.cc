#include "purge/purge_mark.h"

#include <cstring>

#include "table/short_bytes.h"

namespace agenda {
namespace {

// True when the first field is a character field of the mark's width: the
// only field whose slot can hold the mark.
bool FirstFieldCanHoldMark(const DBFTable& table) {
  if (table.FieldCount < 1 || table.FieldDescriptors() == nullptr) return false;
  const FieldDescriptor& first = table.FieldDescriptors()[0];
  return first.Type == 'C' && first.Width == kPurgeMark.size();
}

}  // namespace

bool ImageHoldsMark(DBFTable& table) {
  if (table.RecordNumber < 1 || !FirstFieldCanHoldMark(table)) return false;
  const uint8_t* slot = table.ImageSlot(0);
  if (slot == nullptr) return false;
  return slot[0] == kPurgeMark.size() &&
         SameShort(slot + 1, reinterpret_cast<const uint8_t*>(kPurgeMark.data()),
                   kPurgeMark.size());
}

bool RecordHoldsMark(const DBFTable& table, const uint8_t* record) {
  if (!FirstFieldCanHoldMark(table)) return false;
  const FieldDescriptor& first = table.FieldDescriptors()[0];
  return SameShort(record + first.Position, reinterpret_cast<const uint8_t*>(kPurgeMark.data()),
                   kPurgeMark.size());
}

bool CurrentRecordHoldsMark(DBFTable& table) {
  // With the image's conversions off its slots stay as they were, not as
  // SavedRecord gives them: only the image's own test answers then.
  if (!table.ConvertImage) return ImageHoldsMark(table);
  if (table.RecordNumber < 1 || table.SavedRecord.empty()) return false;
  return RecordHoldsMark(table, table.SavedRecord.data());
}

}  // namespace agenda
