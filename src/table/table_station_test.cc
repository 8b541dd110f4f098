// The table engine against other stations that are forked processes: a
// record rewritten, a record appended, a record held. Linux only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "table/dbf_table.h"
#include "table/dbf_table_test_peer.h"
#include "tests/doubles/forked_child.h"
#include "tests/support/table_test_support.h"

namespace agenda::testing {
namespace {

// A table of count records whose first field reads "rec 1", "rec 2", ...
TableBuilder Numbered(int count) {
  TableBuilder builder(AgendaFields());
  for (int i = 1; i <= count; ++i) {
    builder.Record({"rec " + std::to_string(i), "19950101", "    1.00", "F", ""});
  }
  return builder;
}

// Three canonical records, the second one marked.
TableBuilder ThreeRecords() {
  TableBuilder builder(AgendaFields());
  builder.Record({"first", "19950101", "    1.00", "T", ""})
      .Record({kMark.data(), "19950102", "   -2.50", "F", "         7"})
      .Record({"third", "20050607", "    0.25", "T", ""});
  return builder;
}

TEST_F(TableTest, SkipAtTheEndReadsTheLastRecordAgain) {
  TableBuilder builder = Numbered(3);
  builder.NoEndMark();
  Write(builder);
  Open();
  table_->DBFSkip(Count(2));
  table_->DBFSkip(Count(1));
  ASSERT_TRUE(table_->AtEOF());
  ASSERT_EQ(table_->RecordNumber(), 3);

  // Another station changes record 3; the next skip shows it as now stored.
  const std::string path = TablePath();
  const size_t at = builder.header_length() + 2u * builder.record_length() + 1;
  ForkedChild station([&](ForkedChild&) {
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 1;
    if (pwrite(fd, "rewritten ", 10, static_cast<off_t>(at)) != 10) return 2;
    close(fd);
    return 0;
  });
  ASSERT_EQ(station.Wait(), 0);
  table_->DBFSkip(Count(1));
  EXPECT_TRUE(table_->AtEOF());
  EXPECT_FALSE(table_->AtBOF());
  EXPECT_EQ(table_->RecordNumber(), 3);
  EXPECT_EQ(SlotText(*table_, 0), "rewritten ");
}

TEST_F(TableTest, SharedReadBeyondTheKnownCountSeesARecordAnotherStationAppended) {
  TableBuilder builder(AgendaFields());
  builder.Record({"one"}).Record({"two"}).NoEndMark();
  Write(builder);
  Open();
  ASSERT_TRUE(table_->Shared());
  ASSERT_EQ(table_->DBFRecordCount(), 2);

  const std::string path = TablePath();
  const std::string appended = " appended  19960101    3.00T          ";
  ForkedChild station([&](ForkedChild&) {
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 1;
    off_t at = builder.header_length() + 2 * builder.record_length();
    if (pwrite(fd, appended.data(), appended.size(), at) != 38) return 2;
    const uint8_t count[4] = {3, 0, 0, 0};
    if (pwrite(fd, count, 4, 4) != 4) return 3;
    close(fd);
    return 0;
  });
  ASSERT_EQ(station.Wait(), 0);

  // A walk keeps to the count it knows.
  table_->DBFSkip(Count(1));
  table_->DBFSkip(Count(1));
  EXPECT_TRUE(table_->AtEOF());
  EXPECT_EQ(table_->RecordNumber(), 2);
  EXPECT_EQ(table_->DBFRecordCount(), 2);

  // A read beyond it asks the header first.
  DBFTableTestPeer::SetRecordNumber(*table_, 3);
  EXPECT_EQ(table_->DBFGetRecord(3), 0);
  EXPECT_EQ(table_->DBFRecordCount(), 3);
  EXPECT_EQ(SlotText(*table_, 0), "appended  ");
}

TEST_F(TableTest, DeleteWaitsWhileAnotherStationHoldsTheRecord) {
  const TableBuilder builder = ThreeRecords();
  Write(builder);
  Open();
  ASSERT_TRUE(table_->Shared());
  const std::string path = TablePath();
  const off_t at = builder.header_length();
  const off_t length = builder.record_length();
  ForkedChild station([&](ForkedChild& self) {
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 1;
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return 2;
    self.Send('L');
    WaitForLockWaiter(path);
    // While the other station waits, record 1 is as it was.
    char flag = '?';
    if (pread(fd, &flag, 1, at) != 1) return 3;
    self.Send(flag);
    lock.l_type = F_UNLCK;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return 4;
    close(fd);
    return 0;
  });
  ASSERT_EQ(station.Receive(), 'L');
  table_->DeleteRecord();
  EXPECT_EQ(station.Receive(), ' ');
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(RecordBytes(FileBytes(), builder, 1)[0], '*');
}

}  // namespace
}  // namespace agenda::testing
