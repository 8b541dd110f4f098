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
  // The raw writes, for tests of the write itself (its range, its faults,
  // its commit) that set up no record lock; every caller outside the file
  // layer writes through LockedRecord.
  static int16_t WriteRecord(DBFFile& file, int32_t n, const uint8_t* source) {
    return file.WriteRecord(n, source);
  }
  static int16_t WriteFlag(DBFFile& file, int32_t n, uint8_t flag) {
    return file.WriteFlag(n, flag);
  }
  // The block and the header's state, which no caller sees.
  static const HeapBuffer& BlockBuffer(const DBFFile& file) { return file.BlockBuffer(); }
  static int32_t BlockFirst(const DBFFile& file) { return file.BlockFirst(); }
  static int32_t BlockHeld(const DBFFile& file) { return file.BlockHeld(); }
  static bool HeaderDirty(const DBFFile& file) { return file.HeaderDirty(); }
  // The handle, for tests that look at what the platform did with it.
  static DosHandle Handle(const DBFFile& file) { return file.file_.Handle(); }
  // The file, for tests of the lock calls on its handle.
  static const DosFile& File(const DBFFile& file) { return file.file_; }
  static bool WriteReachedFile(const DBFFile& file) { return file.write_reached_file_; }
};

}  // namespace agenda

#endif  // AGENDA_FILE_TABLE_FILE_TEST_PEER_H_
