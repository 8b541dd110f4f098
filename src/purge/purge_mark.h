#ifndef AGENDA_PURGE_PURGE_MARK_H_
#define AGENDA_PURGE_PURGE_MARK_H_

#include <cstdint>
#include <string_view>

#include "table/dbf_table.h"
#include "table/short_bytes.h"

namespace agenda {

// What a record to purge holds in its first field.
inline constexpr std::string_view kPurgeMark = "**********";

// True when the mark's ten bytes stand at bytes.
[[gnu::always_inline]] inline bool MarkAt(const uint8_t* bytes) {
  return SameShort(bytes, reinterpret_cast<const uint8_t*>(kPurgeMark.data()), kPurgeMark.size());
}

// True when the first field is a character field of the mark's width: the
// only field whose slot can hold the mark.
inline bool FirstFieldCanHoldMark(const DBFTable& table) {
  if (table.FieldCount < 1 || table.FieldDescriptors() == nullptr) return false;
  const FieldDescriptor& first = table.FieldDescriptors()[0];
  return first.Type == 'C' && first.Width == kPurgeMark.size();
}

// True when the current record's first field holds the mark in the image:
// its slot is the length-prefixed text of length 10 holding ten asterisks.
// Only a character field of width 10 gives that slot; the checks before the
// comparison keep it inside the slot (and off an image that holds no record
// yet) whatever the first field is. Converts the first slot when the table
// converts on demand.
bool ImageHoldsMark(DBFTable& table);

// The same test on a record's stored bytes (RecordLength of them, flag
// first): a text slot holds its field's bytes unchanged, so both tests agree
// on every record. Inline, as the walk's first look below.
[[gnu::always_inline]] inline bool RecordHoldsMark(const DBFTable& table, const uint8_t* record) {
  return FirstFieldCanHoldMark(table) && MarkAt(record + table.FieldDescriptors()[0].Position);
}

// The walk's first look at every record: what ImageHoldsMark answers for
// the current record, from the record as last read (SavedRecord, which the
// image converts) without converting a slot. Set up once for a table, whose
// field list does not change while it is open.
class FirstLook {
 public:
  // For the table's buffers and conversions as they are now; valid until
  // DBFDone.
  explicit FirstLook(const DBFTable& table)
      : image_only_(!table.ConvertImage),
        saved_(table.SavedRecord.data()),
        at_(FirstFieldCanHoldMark(table) && saved_ != nullptr ? table.FieldDescriptors()[0].Position
                                                              : 0) {}

  // Inline: it runs once for every record of the walk.
  [[gnu::always_inline]] bool Holds(DBFTable& table) const {
    // With the image's conversions off its slots stay as they were, not as
    // SavedRecord gives them: only the image's own test answers then.
    if (image_only_) return ImageHoldsMark(table);
    return at_ != 0 && table.RecordNumber >= 1 && MarkAt(saved_ + at_);
  }

 private:
  bool image_only_;
  const uint8_t* saved_;  // SavedRecord
  uint16_t at_;           // the first field's place in the record; 0: no mark can be there
};

// FirstLook for one record.
inline bool CurrentRecordHoldsMark(DBFTable& table) { return FirstLook(table).Holds(table); }

}  // namespace agenda

#endif  // AGENDA_PURGE_PURGE_MARK_H_
