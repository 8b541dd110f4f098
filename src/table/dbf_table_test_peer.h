#ifndef AGENDA_TABLE_DBF_TABLE_TEST_PEER_H_
#define AGENDA_TABLE_DBF_TABLE_TEST_PEER_H_

#include <cstdint>

#include "table/dbf_table.h"
#include "util/short_text.h"

namespace agenda {

// Sets the state of a DBFTable that only its own operations set, for tests
// that must show what an operation makes of it.
class DBFTableTestPeer {
 public:
  static void SetErrorCode(DBFTable& table, int16_t code) { table.error_code_ = code; }
  static void SetAtBOF(DBFTable& table, bool at_bof) { table.at_bof_ = at_bof; }
  static void SetRecordNumber(DBFTable& table, int32_t n) { table.record_number_ = n; }
  static void SetOrderIndex(DBFTable& table, int16_t index) { table.order_index_ = index; }
  static ShortString& IndexNames(DBFTable& table) { return table.index_names_; }
  // The image as a caller changes it (DBFInit hands it out).
  static uint8_t* Image(DBFTable& table) { return table.pas_rec_.data(); }
};

}  // namespace agenda

#endif  // AGENDA_TABLE_DBF_TABLE_TEST_PEER_H_
