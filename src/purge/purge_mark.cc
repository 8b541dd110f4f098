/*
 * Tests the current record's first image slot: a length byte that must be 10, then the mark's
 * bytes.
 */
#include "purge/purge_mark.h"

namespace agenda::mark_internal {

bool ImageSlotHoldsMark(DBFTable& table) {
  if (table.RecordNumber() < 1 || !FirstFieldCanHoldMark(table)) return false;
  const uint8_t* slot = table.ImageSlot(0);
  if (slot == nullptr) return false;
  return slot[0] == kPurgeMark.size() && MarkAt(slot + 1);
}

}  // namespace agenda::mark_internal
