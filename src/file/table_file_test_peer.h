#ifndef AGENDA_FILE_TABLE_FILE_TEST_PEER_H_
#define AGENDA_FILE_TABLE_FILE_TEST_PEER_H_

#include <cstdint>

#include "file/table_file.h"

namespace agenda {

// Sets the state of a DBFFile that only its own operations set, for tests
// that must show what an operation makes of it.
class DBFFileTestPeer {
 public:
  static void SetErrorCode(DBFFile& file, int16_t code) { file.error_code_ = code; }
};

}  // namespace agenda

#endif  // AGENDA_FILE_TABLE_FILE_TEST_PEER_H_
