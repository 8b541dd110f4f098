// One write path: no public call of the engine writes a record or its flag
// without holding that record's lock. Another station (a forked process)
// holds record 4; every public call that writes a record is tried on record 4
// and must answer the lock's failure with the file's bytes as they were.
// Linux only.
//
// The test knows the engine only through its public surface. A raw write
// that a caller could reach (DBFFile::WriteRecord, WriteFlag) is tried too
// where it compiles; it writes without the lock, so the file changes and the
// test fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <concepts>
#include <cstring>
#include <string>
#include <vector>

#include "file/table_file.h"
#include "table/dbf_table.h"
#include "table/dbf_table_test_peer.h"
#include "tests/doubles/forked_child.h"
#include "tests/support/table_test_support.h"

namespace agenda::testing {
namespace {

// True when a caller outside the file layer can write record 4 or its flag
// past the locked-record operation.
template <typename File>
concept HasRawRecordWrite = requires(File& file, const uint8_t* bytes) {
  // A whole record, written outside any record lock.
  file.WriteRecord(int32_t{4}, bytes);
};
template <typename File>
concept HasRawFlagWrite = requires(File& file) {
  // The deletion flag alone, written outside any record lock.
  file.WriteFlag(int32_t{4}, uint8_t{'*'});
};

// The answers of the raw writes that compile against File's public surface.
template <typename File>
std::vector<int16_t> TryRawWrites(File& file, const uint8_t* bytes) {
  std::vector<int16_t> answers;
  if constexpr (HasRawRecordWrite<File>) answers.push_back(file.WriteRecord(4, bytes));
  if constexpr (HasRawFlagWrite<File>) answers.push_back(file.WriteFlag(4, '*'));
  return answers;
}

// True when a caller can reach the DosFile (and so the handle) of an open
// engine file, or the lock owner of a table's file with its lock calls.
template <typename File>
concept HandsOutItsFile = requires(const File& file) {
  // The DosFile, and with it the handle.
  file.File();
};
template <typename Table>
concept HandsOutAWritableFile = requires(const Table& table) {
  { table.FileObject() } -> std::convertible_to<DBFFile*>;
};
template <typename Table>
concept HandsOutWritableLocks = requires(Table& table) {
  // The lock owner, with a call that unlocks.
  table.FileObject()->Locks().ReleaseAll();
};

// No raw handle leaves the file layer: neither file object hands out its
// DosFile, and the table hands out its file and that file's locks for
// reading only, so that nothing but the engine's own calls locks, unlocks
// or closes an engine file's handle.
TEST(EngineSurfaceTest, NoHandleAndNoLockOwnerLeavesTheEngine) {
  EXPECT_FALSE(HandsOutItsFile<DBFFile>);
  EXPECT_FALSE(HandsOutItsFile<DBTFile>);
  EXPECT_FALSE(HandsOutAWritableFile<DBFTable>);
  EXPECT_FALSE(HandsOutWritableLocks<DBFTable>);
}

TableBuilder SixRecords() {
  TableBuilder builder(AgendaFields());
  for (int i = 1; i <= 6; ++i) {
    builder.Record({"rec " + std::to_string(i), "19950101", "    1.00", "F", ""});
  }
  return builder;
}

class LockedWriteTest : public TableTest {
 protected:
  // Record 4 held by a forked station until the test ends.
  void HoldRecord4(const TableBuilder& builder) {
    const std::string path = TablePath();
    const off_t at = builder.header_length() + 3 * builder.record_length();
    const off_t length = builder.record_length();
    station_ = std::make_unique<ForkedChild>([path, at, length](ForkedChild& self) {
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
      self.Receive();  // held until the test says
      close(fd);
      return 0;
    });
    ASSERT_EQ(station_->Receive(), 'L');
  }

  void TearDown() override {
    if (station_ != nullptr) {
      station_->Send('E');
      EXPECT_EQ(station_->Wait(), 0);
    }
    TableTest::TearDown();
  }

  std::unique_ptr<ForkedChild> station_;
};

TEST_F(LockedWriteTest, NoPublicCallWritesARecordAnotherStationHolds) {
  const TableBuilder builder = SixRecords();
  Write(builder);
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  ASSERT_TRUE(table_->Shared());
  table_->DBFSkip(Count(3));
  ASSERT_EQ(table_->RecordNumber(), 4);
  ASSERT_TRUE(table_->HoldsCurrentRecord());
  // A second table on record 4, for the write-back of the close.
  std::unique_ptr<DBFTable> closing =
      DBFTable::DBFInit(context_, dos_, heap_, "agendas", "", nullptr, nullptr);
  closing->DBFSkip(Count(3));
  ASSERT_TRUE(closing->HoldsCurrentRecord());
  std::unique_ptr<DBFFile> file =
      DBFFile::DBFFileOpen(dos_, heap_, TablePath(), OpenMode::kShared, kOpenReadWriteDenyNone);
  ASSERT_EQ(file->ErrorCode(), 0);

  HoldRecord4(builder);
  // Every wait for record 4 is given up soon.
  dos_.SetLockWaitLimit(std::chrono::milliseconds(50));
  const std::string before = FileBytes();
  std::string record = RecordBytes(before, builder, 4);
  record[0] = '*';
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());

  // The file layer: the locked-record operation, reading or not, with a
  // change that would write the record, and its flag.
  for (const bool read : {true, false}) {
    SCOPED_TRACE(read ? "UpdateRecordUnderLock, reading" : "UpdateRecordUnderLock");
    bool changed = false;
    uint8_t buffer[64] = {};
    const DBFFile::RecordOutcome outcome =
        file->UpdateRecordUnderLock(4, buffer, read, [&](LockedRecord& locked) {
          changed = true;
          locked.WriteFlag('*');
          return locked.Write(bytes);
        });
    const int16_t answer = outcome.code;
    const DBFFile::RecordStep step = outcome.failed_at;
    EXPECT_EQ(answer, code::kLocked);
    EXPECT_EQ(step, DBFFile::RecordStep::kLock);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(file->Locks().WaitGivenUp());
  }
  EXPECT_FALSE(HasRawRecordWrite<DBFFile>) << "DBFFile::WriteRecord is public";
  EXPECT_FALSE(HasRawFlagWrite<DBFFile>) << "DBFFile::WriteFlag is public";
  for (const int16_t answer : TryRawWrites(*file, bytes)) EXPECT_EQ(answer, code::kLocked);
  EXPECT_EQ(FileBytes(), before) << "a write of the file layer reached record 4";

  // The table: the mark, the write-back (asked for, by a move, by the close).
  const DBFTable::DeleteOutcome mark = table_->DeleteRecordIf(nullptr);
  EXPECT_EQ(mark.result, DBFTable::DeleteResult::kFailed);
  EXPECT_EQ(mark.code, code::kLocked);
  EXPECT_TRUE(mark.held_past_limit);
  table_->DeleteRecord();
  EXPECT_EQ(table_->ErrorCode(), code::kLocked);
  // The table's locked-record operation (agenda-recall's), asking for the
  // flag and for the whole record.
  for (const DBFTable::RecordChange asked :
       {DBFTable::RecordChange::kFlag, DBFTable::RecordChange::kRecord}) {
    SCOPED_TRACE(asked == DBFTable::RecordChange::kFlag ? "the table's update, the flag"
                                                        : "the table's update, the record");
    std::vector<uint8_t> buffer(builder.record_length());
    bool changed = false;
    const DBFTable::UpdateOutcome update =
        table_->UpdateRecordUnderLock(4, buffer.data(), [&](uint8_t* stored) {
          changed = true;
          stored[0] = '*';
          return asked;
        });
    EXPECT_EQ(update.code, code::kLocked);
    EXPECT_EQ(update.failed_at, DBFFile::RecordStep::kLock);
    EXPECT_TRUE(update.held_past_limit);
    EXPECT_FALSE(changed);
    EXPECT_EQ(table_->ErrorCode(), code::kLocked);
  }

  SetSlotText(*table_, 0, "changed");
  table_->DBFPutChanges();
  EXPECT_EQ(table_->ErrorCode(), code::kLocked);
  SetSlotText(*table_, 0, "changed");
  const MoveOutcome& skip = table_->DBFSkip(Count(1));
  EXPECT_EQ(skip.write_back, code::kLocked);
  EXPECT_EQ(FileBytes(), before) << "a write of the table reached record 4";

  SetSlotText(*closing, 0, "changed");
  const int16_t done = closing->DBFDone();
  EXPECT_EQ(done, code::kLocked);
  closing.reset();
  EXPECT_EQ(FileBytes(), before) << "the close's write-back reached record 4";

  const int16_t closed = DBFFile::DBFFileClose(file);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(FileBytes(), before);
}

// The same calls with record 4 free do write it: what the test above finds
// unchanged is the lock's doing, not a call that writes nothing.
TEST_F(LockedWriteTest, TheSameCallsWriteTheRecordOnceItIsFree) {
  const TableBuilder builder = SixRecords();
  Write(builder);
  Open();
  table_->DBFSkip(Count(3));
  ASSERT_EQ(table_->RecordNumber(), 4);
  std::unique_ptr<DBFFile> file =
      DBFFile::DBFFileOpen(dos_, heap_, TablePath(), OpenMode::kShared, kOpenReadWriteDenyNone);
  ASSERT_EQ(file->ErrorCode(), 0);
  uint8_t buffer[64] = {};
  EXPECT_EQ(file->UpdateRecordUnderLock(4, buffer, true,
                                        [](LockedRecord& locked) { return locked.WriteFlag('*'); })
                .code,
            0);
  EXPECT_EQ(RecordBytes(FileBytes(), builder, 4)[0], '*');
  const int16_t closed = DBFFile::DBFFileClose(file);
  EXPECT_EQ(closed, 0);
  // The table's locked-record operation takes the flag back.
  std::vector<uint8_t> record(builder.record_length());
  const DBFTable::UpdateOutcome update =
      table_->UpdateRecordUnderLock(4, record.data(), [](uint8_t* stored) {
        stored[0] = ' ';
        return DBFTable::RecordChange::kFlag;
      });
  EXPECT_EQ(update.code, 0);
  EXPECT_EQ(RecordBytes(FileBytes(), builder, 4)[0], ' ');

  SetSlotText(*table_, 0, "changed");
  table_->DBFPutChanges();
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(RecordBytes(FileBytes(), builder, 4).substr(1, 10), "changed   ");
}

}  // namespace
}  // namespace agenda::testing
