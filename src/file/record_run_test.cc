#include "file/record_run.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "errors/error_codes.h"
#include "file/table_file.h"
#include "file/table_file_test_peer.h"
#include "gtest/gtest.h"
#include "platform/native_dos_services.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using testing::TableBuilder;

// Ten records of 11 bytes after a header of 65, read in runs of four.
constexpr int32_t kRecords = 10;
constexpr int32_t kRunRecords = 4;
constexpr uint32_t kHeaderLength = 65;
constexpr uint32_t kRecordLength = 11;

TableBuilder Ten() {
  TableBuilder table({{"NAME", 'C', 10, 0}});
  for (int32_t n = 1; n <= kRecords; ++n) table.Record({"record " + std::to_string(n)});
  return table;
}

uint32_t Offset(int32_t n) { return kHeaderLength + static_cast<uint32_t>(n - 1) * kRecordLength; }

// The log's text of count records from n.
std::string Range(int32_t n, int32_t count) {
  return std::to_string(Offset(n)) + "+" +
         std::to_string(static_cast<uint32_t>(count) * kRecordLength);
}
// A run read whole: one lock, one read, one unlock.
std::string WholeRun(int32_t n, int32_t count) {
  return "lock " + Range(n, count) + "; seek " + std::to_string(Offset(n)) + "; read " +
         Range(n, count) + "; unlock " + Range(n, count) + "; ";
}
// A run's lock that another station refused.
std::string Refused(int32_t n, int32_t count) { return "lock " + Range(n, count) + " !33; "; }
// A record read alone, under its own waiting lock.
std::string Alone(int32_t n) {
  return "lockwait " + Range(n, 1) + "; seek " + std::to_string(Offset(n)) + "; read " +
         Range(n, 1) + "; unlock " + Range(n, 1) + "; ";
}

class RecordRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = Ten();
    memory_.AddFile("T.DBF", table_.Build());
  }

  std::unique_ptr<DBFFile> OpenShared(DosServices& dos) {
    auto file =
        DBFFile::DBFFileOpen(dos, heap_, "T.DBF", static_cast<OpenMode>(2), kOpenReadWriteDenyNone);
    EXPECT_EQ(file->ErrorCode(), 0);
    EXPECT_EQ(file->StartRunReads(kRunRecords), 0);
    return file;
  }

  std::string Stored(int32_t n) const { return table_.Build().substr(Offset(n), kRecordLength); }

  // Reads every record in order through the runs: each answers 0 (record 1
  // first_answer) and, when it does, holds its stored bytes.
  void ReadEach(DBFFile& file, int16_t first_answer = 0) {
    for (int32_t n = 1; n <= kRecords; ++n) {
      uint8_t record[kRecordLength];
      const int16_t answer = file.ReadRecordInRun(n, record);
      EXPECT_EQ(answer, n == 1 ? first_answer : 0) << n;
      EXPECT_EQ(file.ErrorCode(), answer) << n;
      if (answer == 0) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record), kRecordLength), Stored(n)) << n;
      }
    }
  }

  // Closes file, checking that nothing but the share slot was held.
  void CloseHoldingTheSlotAlone(std::unique_ptr<DBFFile>& file) {
    EXPECT_EQ(memory_.LockCount("T.DBF"), 1u);
    const int16_t closed = DBFFile::DBFFileClose(file);
    EXPECT_EQ(closed, 0);
  }

  TableBuilder table_ = Ten();
  MemoryDosServices memory_;
  BudgetHeap heap_{1 << 20};
};

// The walk through the table with another station holding one record for a
// while (the memory double's station lets go after many refused tries): the
// runs before it are split down to the held record, which is waited for
// alone; every record before it is served first, and every record is
// served as stored.
TEST_F(RecordRunTest, RefusedRunIsSplitDownToTheHeldRecord) {
  struct Case {
    const char* what;
    int32_t held;  // 0: none
    std::string calls;
  };
  const Case cases[] = {
      {"no station", 0, WholeRun(1, 4) + WholeRun(5, 4) + WholeRun(9, 2)},
      {"a record inside a run", 3,
       Refused(1, 4) + WholeRun(1, 2) + Refused(3, 2) + Alone(3) + WholeRun(4, 4) + WholeRun(8, 3)},
      {"the first of a run", 5,
       WholeRun(1, 4) + Refused(5, 4) + Refused(5, 2) + Alone(5) + WholeRun(6, 4) + Alone(10)},
      {"the last of a run", 4,
       Refused(1, 4) + WholeRun(1, 2) + Refused(3, 2) + Alone(3) + Refused(4, 4) + Refused(4, 2) +
           Alone(4) + WholeRun(5, 4) + WholeRun(9, 2)},
      {"the last run, shorter than the others", 10,
       WholeRun(1, 4) + WholeRun(5, 4) + Refused(9, 2) + Alone(9) + Alone(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_.ReleaseForeignLocks("T.DBF");
    if (c.held != 0) memory_.HoldForeignLock("T.DBF", Offset(c.held), kRecordLength, 1000);
    auto file = OpenShared(memory_);
    memory_.log().Clear();
    ReadEach(*file);
    EXPECT_EQ(memory_.log().Summary() + "; ", c.calls);
    CloseHoldingTheSlotAlone(file);
  }
}

// A run whose lock was granted but whose read or unlock failed serves
// nothing: each of its records is read again alone, so that a fault that
// happens once costs at most the record it hits. A lock that failed
// otherwise than by a refusal is split like a refusal.
TEST_F(RecordRunTest, FailedRunCostsAtMostItsRecordsEachReadAgainAlone) {
  struct Case {
    const char* what;
    std::function<void(FaultDosServices&)> fault;
    std::string calls;
    int16_t first_record = 0;  // what the read of record 1 answers
  };
  const std::string alone = Alone(1) + Alone(2) + Alone(3) + Alone(4);
  const std::string rest = WholeRun(5, 4) + WholeRun(9, 2);
  const std::string read = "lock " + Range(1, 4) + "; seek 65; read " + Range(1, 4);
  const Case cases[] = {
      {"the run's read failed", [](FaultDosServices& f) { f.FailCall(DosCallKind::kRead, 1, 30); },
       read + "=0 !30; unlock " + Range(1, 4) + "; " + alone + rest},
      {"the run's read cut short",
       [](FaultDosServices& f) { f.ShortenCall(DosCallKind::kRead, 1, 5); },
       read + "=5; unlock " + Range(1, 4) + "; " + alone + rest},
      {"the run's read found nothing",
       [](FaultDosServices& f) { f.ShortenCall(DosCallKind::kRead, 1, 0); },
       read + "=0; unlock " + Range(1, 4) + "; " + alone + rest},
      {"the run's unlock failed: given back before the next lock",
       [](FaultDosServices& f) { f.FailCall(DosCallKind::kUnlock, 1, 33); },
       read + "; unlock " + Range(1, 4) + " !33; unlock " + Range(1, 4) + "; " + alone + rest},
      {"the run's lock failed without a refusal",
       [](FaultDosServices& f) { f.FailCall(DosCallKind::kLock, 1, 36); },
       "lock " + Range(1, 4) + " !36; " + WholeRun(1, 2) + WholeRun(3, 2) + rest},
      {"the run's read failed, and then record 1's own",
       [](FaultDosServices& f) {
         f.FailCall(DosCallKind::kRead, 1, 30, FaultRepeat::kOnce);
         f.FailCall(DosCallKind::kRead, 2, 30);
       },
       read + "=0 !30; unlock " + Range(1, 4) + "; lockwait " + Range(1, 1) + "; seek 65; read " +
           Range(1, 1) + "=0 !30; unlock " + Range(1, 1) + "; " + Alone(2) + Alone(3) + Alone(4) +
           rest,
       30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultDosServices faults(memory_);
    auto file = OpenShared(faults);
    faults.log().Clear();
    c.fault(faults);
    ReadEach(*file, c.first_record);
    EXPECT_EQ(faults.log().Summary() + "; ", c.calls);
    CloseHoldingTheSlotAlone(file);
  }
}

// A run never reaches past the count the open found: records another
// station appended later are read alone, each under its own lock.
TEST_F(RecordRunTest, RunsStopAtTheCountKnownAtOpen) {
  TableBuilder seven({{"NAME", 'C', 10, 0}});
  for (int32_t n = 1; n <= 7; ++n) seven.Record({"record " + std::to_string(n)});
  memory_.AddFile("T.DBF", seven.Build());
  auto file = OpenShared(memory_);
  memory_.AddFile("T.DBF", table_.Build());  // three records appended
  ASSERT_EQ(file->RereadHeader(), 0);
  ASSERT_EQ(file->NrRecs(), kRecords);
  memory_.log().Clear();
  ReadEach(*file);
  EXPECT_EQ(memory_.log().Summary() + "; ",
            WholeRun(1, 4) + WholeRun(5, 3) + Alone(8) + Alone(9) + Alone(10));
}

// A table past 2 GiB (a sparse file): the runs stop at the last record that
// lies wholly before the share slots, and no lock of a run or of a record
// ever covers the lock map's bytes.
TEST(RecordRunFileTest, RunsNeverReachTheLockMap) {
#ifdef _WIN32
  GTEST_SKIP() << "a sparse file of 2 GiB is a Linux test's";
#else
  constexpr uint16_t kLength = 32768;  // runs of two records
  constexpr int32_t kCount = 65540;
  TableBuilder table({{"NAME", 'C', 10, 0}});
  table.RecordLength(kLength).HeaderRecordCount(kCount).NoEndMark();
  const std::string header = table.Build();
  testing::TempDir dir;
  const std::string path = dir.File("T.DBF");
  testing::WriteWholeFile(path, header);
  const uint64_t size = header.size() + uint64_t{kCount} * kLength;
  std::filesystem::resize_file(path, size);
  // The last record wholly before the first share slot.
  const auto last = static_cast<int32_t>((kShareSlotOffset - header.size()) / kLength);
  testing::ScopedChdir in_dir(dir.path());
  NativeDosServices native;
  FaultDosServices dos(native);
  BudgetHeap heap(1 << 20);
  auto file =
      DBFFile::DBFFileOpen(dos, heap, "T.DBF", static_cast<OpenMode>(2), kOpenReadWriteDenyNone);
  ASSERT_EQ(file->ErrorCode(), 0);
  ASSERT_EQ(file->StartRunReads(64), 0);
  dos.log().Clear();
  std::vector<uint8_t> record(kLength);
  for (int32_t n = last - 4; n <= last; ++n) {
    EXPECT_EQ(file->ReadRecordInRun(n, record.data()), 0) << n;
  }
  EXPECT_EQ(file->ReadRecordInRun(last + 1, record.data()), code::kRecordOutOfRange);
  const auto at = [&](int32_t n) {
    return static_cast<uint32_t>(header.size() + static_cast<uint64_t>(n - 1) * kLength);
  };
  using Lock = std::pair<uint32_t, uint32_t>;
  std::vector<Lock> runs;
  for (const DosCall& call : dos.log().Of(DosCallKind::kLock))
    runs.emplace_back(call.offset, call.length);
  EXPECT_EQ(runs, (std::vector<Lock>{{at(last - 4), 2 * kLength}, {at(last - 2), 2 * kLength}}));
  std::vector<Lock> alone;
  for (const DosCall& call : dos.log().Of(DosCallKind::kLockWait)) {
    alone.emplace_back(call.offset, call.length);
  }
  EXPECT_EQ(alone, (std::vector<Lock>{{at(last), kLength}}));
  for (const DosCall& call : dos.log().calls()) {
    EXPECT_FALSE(DBFFile::CoversLockMap(call.offset, call.length)) << call.ToString();
  }
  const int16_t closed = DBFFile::DBFFileClose(file);
  EXPECT_EQ(closed, 0);
#endif
}

// What this table file writes is never served from a run read before: the
// record is read anew.
TEST_F(RecordRunTest, WrittenRecordIsReadAgainNotServedFromTheRun) {
  auto file = OpenShared(memory_);
  uint8_t record[kRecordLength];
  ASSERT_EQ(file->ReadRecordInRun(1, record), 0);
  std::string edited = Stored(2);
  edited[0] = '*';
  ASSERT_EQ(file->LockRecordRange(2, 1, kLockWait), 0);
  ASSERT_EQ(DBFFileTestPeer::WriteRecord(*file, 2, reinterpret_cast<const uint8_t*>(edited.data())),
            0);
  ASSERT_EQ(file->LockRecordRange(2, 1, kUnlock), 0);
  memory_.log().Clear();
  ASSERT_EQ(file->ReadRecordInRun(2, record), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), kRecordLength), edited);
  ASSERT_EQ(file->ReadRecordInRun(3, record), 0);
  EXPECT_EQ(memory_.log().Summary() + "; ", WholeRun(2, 4));
}

// A change under a record's lock (a mark) that had to wait: a station may
// have changed any record meanwhile, so the record after it is read again,
// with a new run from there, and shows what the station wrote. One that did
// not wait costs nothing more: the record after it is served from the run,
// without a call, as the run read it.
TEST_F(RecordRunTest, AfterAWaitForAChangesLockTheRestOfTheRunIsReadAgain) {
  for (bool waits : {false, true}) {
    SCOPED_TRACE(waits ? "the lock waited" : "the lock was granted at once");
    memory_.AddFile("T.DBF", table_.Build());
    auto file = OpenShared(memory_);
    uint8_t record[kRecordLength];
    ASSERT_EQ(file->ReadRecordInRun(1, record), 0);  // the run of records 1 to 4
    // A station writes record 3, after the run's read.
    std::string bytes = memory_.FileBytes("T.DBF");
    bytes.replace(Offset(3), kRecordLength, "*changed  ", 0, kRecordLength - 1);
    memory_.AddFile("T.DBF", bytes);
    const std::string changed = bytes.substr(Offset(3), kRecordLength);
    // It holds record 2 for two attempts of the purge's lock.
    if (waits) memory_.HoldForeignLock("T.DBF", Offset(2), kRecordLength, 2);
    ASSERT_EQ(file->ReadRecordInRun(2, record), 0);
    memory_.log().Clear();
    ASSERT_EQ(
        file->UpdateRecordUnderLock(2, record, true, [](LockedRecord&) { return int16_t{0}; }).code,
        0);
    EXPECT_EQ(file->Locks().RecordsWaited(), waits);
    memory_.log().Clear();
    ASSERT_EQ(file->ReadRecordInRun(3, record), 0);
    const std::string read(reinterpret_cast<char*>(record), kRecordLength);
    if (waits) {
      EXPECT_EQ(read, changed);
      EXPECT_EQ(memory_.log().Summary() + "; ", WholeRun(3, 4));
    } else {
      EXPECT_EQ(read, Stored(3));
      EXPECT_EQ(memory_.log().Summary(), "");
    }
    CloseHoldingTheSlotAlone(file);
  }
}

// Runs are as long as asked, but never more than RecordRun::kMostBytes, and
// not worth it below two records; a table shorter than a run takes a buffer
// of its own size; a failed allocation is 514.
TEST(RecordRunSizeTest, RunLengthsAndTheBuffer) {
  struct Case {
    int32_t wanted;
    uint16_t record_length;
    int32_t length;
  };
  const Case cases[] = {
      {64, 70, 64},   {256, 70, 256}, {1024, 70, 936}, {64, 1024, 64},
      {64, 2048, 32}, {64, 32768, 2}, {64, 32769, 0},  {64, 65535, 0},
      {1, 70, 0},     {2, 70, 2},     {0, 70, 0},      {64, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted) + " of " + std::to_string(c.record_length));
    EXPECT_EQ(RecordRun::RunLength(c.wanted, c.record_length), c.length);
  }

  BudgetHeap heap(1000);
  RecordRun short_table;
  EXPECT_EQ(short_table.Start(heap, 64, 70, 3), 0);
  EXPECT_TRUE(short_table.Active());
  EXPECT_EQ(heap.InUse(), 210u);
  EXPECT_EQ(short_table.PieceAt(1), 3);
  short_table.Stop();
  EXPECT_EQ(heap.InUse(), 0u);

  RecordRun too_big;
  EXPECT_EQ(too_big.Start(heap, 64, 70, 100), code::kMemoryAllocation);
  EXPECT_FALSE(too_big.Active());
  EXPECT_EQ(heap.InUse(), 0u);

  RecordRun one_record;
  EXPECT_EQ(one_record.Start(heap, 64, 70, 1), 0);
  EXPECT_FALSE(one_record.Active());
}

}  // namespace
}  // namespace agenda
