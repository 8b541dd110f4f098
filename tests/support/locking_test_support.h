#ifndef AGENDA_TESTS_SUPPORT_LOCKING_TEST_SUPPORT_H_
#define AGENDA_TESTS_SUPPORT_LOCKING_TEST_SUPPORT_H_

// For the lock map's tests: a small table on a real file opened through the
// real platform layer. Test
// only; not part of any library.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file/table_file.h"
#include "gtest/gtest.h"
#include "platform/native_dos_services.h"
#include "tests/doubles/budget_heap.h"
#include "tests/support/other_station.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {

// Record length 11, header length 65, three records.
inline TableBuilder SmallTable() {
  TableBuilder table({{"NAME", 'C', 10, 0}});
  table.Record({"one"}).Record({"two"}).Record({"three"});
  return table;
}
constexpr uint32_t kHeaderLength = 65;
constexpr uint32_t kRecordLength = 11;

class LockingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("T.DBF");
    SmallTable().WriteTo(path_);
  }

  std::unique_ptr<DBFFile> Open(uint16_t mode = 2) {
    return DBFFile::DBFFileOpen(dos_, heap_, path_, static_cast<OpenMode>(mode),
                                kOpenReadWriteDenyNone);
  }
  static void Close(std::unique_ptr<DBFFile>& file) {
    const int16_t result = DBFFile::DBFFileClose(file);
    EXPECT_EQ(result, 0);
  }

  TempDir dir_;
  std::string path_;
  NativeDosServices dos_;
  BudgetHeap heap_{1 << 22};
};

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_LOCKING_TEST_SUPPORT_H_
