#ifndef AGENDA_PURGE_PURGE_MARK_H_
#define AGENDA_PURGE_PURGE_MARK_H_

#include <cstdint>
#include <string_view>

#include "table/dbf_table.h"

namespace agenda {

// What a record to purge holds in its first field.
inline constexpr std::string_view kPurgeMark = "**********";

// True when the current record's first field holds the mark in the image:
// its slot is the length-prefixed text of length 10 holding ten asterisks.
// Only a character field of width 10 gives that slot; the checks before the
// comparison keep it inside the slot (and off an image that holds no record
// yet) whatever the first field is. Converts the first slot when the table
// converts on demand.
bool ImageHoldsMark(DBFTable& table);

// The same test on a record's stored bytes (RecordLength of them, flag
// first): a text slot holds its field's bytes unchanged, so both tests agree
// on every record.
bool RecordHoldsMark(const DBFTable& table, const uint8_t* record);

// What ImageHoldsMark answers, from the record as last read (SavedRecord,
// which the image converts) without converting a slot: the walk's first look
// at every record.
bool CurrentRecordHoldsMark(DBFTable& table);

}  // namespace agenda

#endif  // AGENDA_PURGE_PURGE_MARK_H_
