#ifndef AGENDA_TESTS_SUPPORT_MEMO_FILE_TEST_SUPPORT_H_
#define AGENDA_TESTS_SUPPORT_MEMO_FILE_TEST_SUPPORT_H_

// For the memo file's tests: a memo file on a real file opened through the
// real platform layer, in both variants. Test only; not part of any library.

#include <memory>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "file/memo_file.h"
#include "gtest/gtest.h"
#include "platform/heap.h"
#include "platform/native_dos_services.h"
#include "tests/doubles/budget_heap.h"
#include "tests/support/locking_test_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {

// 'H' when another handle holds a byte of the range, 'F' when it is free.
inline char Probe(DosServices& dos, DosHandle handle, uint32_t offset, uint32_t length) {
  DosCode answer = dos.LockRegion(handle, offset, length);
  if (answer == 0) return dos.UnlockRegion(handle, offset, length) == 0 ? 'F' : 'E';
  return answer == code::kLockViolation ? 'H' : 'E';
}

class MemoFileTest : public ::testing::TestWithParam<DBTFile::Variant> {
 protected:
  void SetUp() override {
    path_ = dir_.File("T.DBT");
    WriteWholeFile(path_, MemoFileBytes(7, 3));
  }

  std::unique_ptr<DBTFile> Init(int mode, Heap* heap = nullptr) {
    return DBTFile::DBTInit(dos_, heap != nullptr ? *heap : heap_, path_,
                            static_cast<OpenMode>(mode), kOpenReadWriteDenyNone, GetParam());
  }
  static int16_t Done(std::unique_ptr<DBTFile>& memo) {
    const int16_t err = DBTFile::DBTDone(memo);
    EXPECT_EQ(memo, nullptr);
    return err;
  }
  // Asks another station with a handle of its own about each range.
  std::string ProbeFromOtherStation(const std::vector<Range>& ranges) {
    return testing::ProbeFromOtherStation(path_, ranges);
  }

  TempDir dir_;
  std::string path_;
  NativeDosServices dos_;
  BudgetHeap heap_{1 << 20};
};

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_MEMO_FILE_TEST_SUPPORT_H_
