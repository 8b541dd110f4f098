#ifndef AGENDA_PURGE_PURGE_MARK_H_
#define AGENDA_PURGE_PURGE_MARK_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "table/dbf_table.h"

namespace agenda {

// What a record to purge holds in its first field.
inline constexpr std::string_view kPurgeMark = "**********";

// The mark's test has two names: RecordHoldsMark on a record's stored bytes
// and ImageHoldsMark on the current record. What stands in mark_internal
// is their common part.
namespace mark_internal {

// True when the mark's ten bytes stand at bytes: one 8-byte and one 2-byte
// comparison, inline (a call of memcmp would cost the walk a call a record).
[[gnu::always_inline]] inline bool MarkAt(const uint8_t* bytes) {
  static_assert(kPurgeMark.size() == 10);
  uint64_t head = 0;
  uint64_t mark_head = 0;
  uint16_t tail = 0;
  uint16_t mark_tail = 0;
  std::memcpy(&head, bytes, 8);
  std::memcpy(&mark_head, kPurgeMark.data(), 8);
  std::memcpy(&tail, bytes + 8, 2);
  std::memcpy(&mark_tail, kPurgeMark.data() + 8, 2);
  return head == mark_head && tail == mark_tail;
}

}  // namespace mark_internal

// True when the first field is a character field of the mark's width: the
// only field whose slot can hold the mark.
inline bool FirstFieldCanHoldMark(const DBFTable& table) {
  if (table.FieldCount() < 1 || table.FieldDescriptors() == nullptr) return false;
  const FieldDescriptor& first = table.FieldDescriptors()[0];
  return first.Type == 'C' && first.Width == kPurgeMark.size();
}

// True when a record's stored bytes (RecordLength of them, flag first) hold
// the mark in the first field: a text slot of the image holds its field's
// bytes unchanged, so this and the image's slot agree on every record.
// Inline, as the walk's first look below.
[[gnu::always_inline]] inline bool RecordHoldsMark(const DBFTable& table, const uint8_t* record) {
  return FirstFieldCanHoldMark(table) &&
         mark_internal::MarkAt(record + table.FieldDescriptors()[0].Position);
}

// The walk's first look at every record: ImageHoldsMark set up once for a
// table, whose field list does not change while it is open. It answers what
// the current record's slot in the image holds, from the record as last
// read (SavedRecord, which the image converts) without converting a slot.
class FirstLook {
 public:
  // For the table's buffers as they are now; valid until DBFDone.
  explicit FirstLook(const DBFTable& table)
      : saved_(table.SavedRecord().data()),
        at_(FirstFieldCanHoldMark(table) && saved_ != nullptr ? table.FieldDescriptors()[0].Position
                                                              : 0) {}

  // Inline: it runs once for every record of the walk.
  [[gnu::always_inline]] bool ImageHoldsMark(DBFTable& table) const {
    return at_ != 0 && table.RecordNumber() >= 1 && mark_internal::MarkAt(saved_ + at_);
  }

 private:
  const uint8_t* saved_;  // SavedRecord
  uint16_t at_;           // the first field's place in the record; 0: no mark can be there
};

// True when the current record holds the mark: FirstLook for one record.
inline bool ImageHoldsMark(DBFTable& table) { return FirstLook(table).ImageHoldsMark(table); }

}  // namespace agenda

#endif  // AGENDA_PURGE_PURGE_MARK_H_
