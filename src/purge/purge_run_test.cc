// The run in-process, for what only a budget heap and the fault-injecting
// services can reach: the memory thresholds, failed writes and reads, and a
// count beyond 16 bits. The command as a user runs it is tested in tests/.

#include "purge/purge_run.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "errors/error_object.h"
#include "errors/error_text.h"
#include "file/locking.h"
#include "gtest/gtest.h"
#include "platform/heap.h"
#include "platform/native_dos_services.h"
#include "platform/runtime_error.h"
#include "purge/command_line.h"
#include "purge/exit_status.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"
#include "tests/support/other_station.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"
#include "util/text.h"

namespace agenda {
namespace {

using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::ScopedChdir;
using ::agenda::testing::TableBuilder;
using ::agenda::testing::TempDir;

const std::string kMark = "**********";
const std::string kNoteOne = "This record will be removed with the next pack operation.";
const std::string kNoteMany = "These records will be removed with the next pack operation.";
const std::string kClear(RecordingConsole::kClearMark);

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

std::string Flagged(std::string bytes, const TableBuilder& table, const std::vector<int>& records) {
  for (int n : records) {
    bytes.at(table.header_length() + static_cast<size_t>(n - 1) * table.record_length()) = '*';
  }
  return bytes;
}

// A run in a temporary directory through the real services.
class PurgeRunTest : public ::testing::Test {
 protected:
  int Run(DosServices& dos, Heap& heap) {
    console_.lines.clear();
    box_.lines.clear();
    PurgeEnvironment env{dos, heap, console_, box_};
    return RunPurge(env);
  }
  int Run(Heap& heap) { return Run(dos_, heap); }

  TempDir dir_;
  ScopedChdir in_dir_{dir_.path()};
  NativeDosServices dos_;
  RecordingConsole console_;
  RecordingMessageBox box_;
};

TEST_F(PurgeRunTest, MemoryThresholds) {
  TableBuilder table = AgendaTable().Record({"call", "a"}).Record({kMark, "b"});
  table.WriteTo(dir_.File("agendas.dbf"));
  const std::string before = ReadWholeFile(dir_.File("agendas.dbf"));
  constexpr uint32_t kObject = ErrorObject::kSize;
  struct Case {
    std::string name;
    uint32_t budget;
    std::vector<std::string> lines;
    std::vector<std::string> reports;
    int status;
  };
  const std::vector<Case> cases = {
      {"8 bytes: no error object",
       kObject,
       {"Memory Allocation Error Opening Error Object..."},
       {},
       kExitFailure},
      {"1 byte after the error object",
       kObject + 1,
       {BannerLine(), kClear, "Not enough memory"},
       {},
       kExitFailure},
      {"exactly 978 after the error object",
       kObject + 978,
       {BannerLine(), kClear, "Not enough memory"},
       {},
       kExitFailure},
      {"979 after the error object: too little for the table file",
       kObject + 979,
       {BannerLine()},
       {ErrorObject::ComposeReport(514, "DBFInitAllocateDBF", "agendas", "")},
       kExitFailure},
      {"plenty", 1 << 20, {BannerLine(), "1 records deleted.", kNoteOne}, {}, kExitSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteWholeFile(dir_.File("agendas.dbf"), before);
    BudgetHeap heap(c.budget);

    EXPECT_EQ(Run(heap), c.status);

    EXPECT_EQ(console_.lines, c.lines);
    EXPECT_EQ(box_.lines, c.reports);
    EXPECT_EQ(heap.InUse(), 0u) << "the run must give back all it took";
    EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")),
              c.status == kExitSuccess ? Flagged(before, table, {2}) : before);
  }
}

TEST_F(PurgeRunTest, RunsAgainInTheSameProcessAndCountsTheSameRecords) {
  TableBuilder table = AgendaTable().Record({kMark, "a"}).Record({kMark, "b"});
  table.WriteTo(dir_.File("agendas.dbf"));
  const std::string marked = Flagged(table.Build(), table, {1, 2});
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    BudgetHeap heap(1 << 20);
    EXPECT_EQ(Run(heap), kExitSuccess);
    EXPECT_EQ(console_.lines,
              (std::vector<std::string>{BannerLine(), "2 records deleted.", kNoteMany}));
    EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), marked);
  }
}

// A run gives back its handle, and its share slot with it, at its end: more
// runs on one services object than there are share slots all find a slot,
// and none leaves a descriptor or a lock behind.
TEST_F(PurgeRunTest, RunsOnOneServicesObjectLeaveNoHandleOrShareSlot) {
  AgendaTable().Record({kMark, "a"}).Record({"call", "b"}).WriteTo(dir_.File("agendas.dbf"));
  const int handles = testing::OpenHandleCount();
  for (int run = 1; run <= kShareSlots + 1; ++run) {
    BudgetHeap heap(1 << 20);
    ASSERT_EQ(Run(heap), kExitSuccess)
        << "run " << run << ": " << ::testing::PrintToString(box_.lines);
    ASSERT_EQ(heap.InUse(), 0u);
  }
  EXPECT_EQ(testing::OpenHandleCount(), handles);
  EXPECT_EQ(testing::ProbeFromOtherStation(dir_.File("agendas.dbf"), {{kShareSlotOffset, 100}}),
            "F");
}

// A mark whose commit fails (EIO) has still put its flag into the file,
// where a second reader (here a plain read of the file) sees it. The run
// puts the stored flag back and says "not marked"; where the putting back
// fails too, it says the mark may be on disk, and that record is not
// counted either way.
TEST_F(PurgeRunTest, FailedCommitOfAMarkLeavesWhatTheClosingLineSays) {
  TableBuilder table =
      AgendaTable().Record({kMark, "a"}).Record({"call", "b"}).Record({kMark, "c"});
  const std::string before = table.Build();
  // The call that commits the first mark (the system's commit, or the Close
  // of a duplicate), counted among all such calls of a clean run.
  const DosCallKind commit_kind = CommitCallKind(dos_);
  uint32_t commit = 0;
  {
    testing::WriteWholeFile(dir_.File("agendas.dbf"), before);
    FaultDosServices clean(dos_);
    BudgetHeap heap(1 << 20);
    ASSERT_EQ(Run(clean, heap), kExitSuccess);
    uint32_t closes = 0;
    bool written = false;
    for (const DosCall& call : clean.log().calls()) {
      if (call.kind == DosCallKind::kWrite) written = true;
      if (call.kind != commit_kind) continue;
      ++closes;
      if (written && commit == 0) commit = closes;
    }
    ASSERT_GT(commit, 0u);
  }
  struct Case {
    std::string name;
    bool putting_back_fails;
    std::string summary;
    char first_flag_read;  // what a second reader sees of record 1
  };
  const Case cases[] = {
      {"the flag put back", false, "Not done: record 1 not marked (Device Write Fault).", ' '},
      {"the putting back fails too", true,
       "Not done: record 1 not marked, but the mark may be on disk (Device Write Fault).", '*'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteWholeFile(dir_.File("agendas.dbf"), before);
    FaultDosServices faults(dos_);
    faults.FailCall(commit_kind, commit, 160);
    if (c.putting_back_fails) faults.FailCall(DosCallKind::kWrite, 2, code::kDiskWriteError);
    BudgetHeap heap(1 << 20);

    EXPECT_EQ(Run(faults, heap), kExitFailure);

    EXPECT_EQ(console_.lines,
              (std::vector<std::string>{BannerLine(), "1 records deleted.", kNoteOne, c.summary}));
    EXPECT_EQ(box_.lines, (std::vector<std::string>{
                              ErrorObject::ComposeReport(160, "DeleteRecord", "agendas", "", 1)}));
    const std::string after = ReadWholeFile(dir_.File("agendas.dbf"));
    std::string expected = Flagged(before, table, {3});
    expected[table.header_length()] = c.first_flag_read;
    EXPECT_EQ(after, expected);
  }
}

TEST_F(PurgeRunTest, FailedOpenIsReportedOnceAndClosed) {
  testing::WriteWholeFile(dir_.File("agendas.dbf"), std::string(64, 'x'));
  BudgetHeap heap(1 << 20);

  EXPECT_EQ(Run(heap), kExitFailure);

  EXPECT_EQ(console_.lines, std::vector<std::string>{BannerLine()});
  EXPECT_EQ(box_.lines, (std::vector<std::string>{
                            ErrorObject::ComposeReport(501, "DBFInitAllocateDBF", "agendas", "")}));
  EXPECT_EQ(heap.InUse(), 0u);
}

}  // namespace
}  // namespace agenda

namespace agenda {
namespace {

// Runs over files in memory, with faults injected where a real disk cannot
// fail on demand.
class PurgeFaultTest : public ::testing::Test {
 protected:
  PurgeFaultTest() {
    table_ = AgendaTable()
                 .Record({kMark, "one"})
                 .Record({"call", "two"})
                 .Record({kMark, "three"})
                 .Record({kMark, "four"});
  }

  // A fresh run: the table laid anew, faults set by arm on the wrapper.
  int Run(const std::function<void(FaultDosServices&)>& arm) {
    memory_ = std::make_unique<MemoryDosServices>();
    memory_->AddFile("agendas.dbf", table_.Build());
    faults_ = std::make_unique<FaultDosServices>(*memory_);
    arm(*faults_);
    console_.lines.clear();
    box_.lines.clear();
    BudgetHeap heap(1 << 20);
    PurgeEnvironment env{*faults_, heap, console_, box_};
    env.run_records = run_records_;
    env.wait_limit = wait_limit_;
    int status = RunPurge(env);
    EXPECT_EQ(heap.InUse(), 0u);
    return status;
  }
  std::string TableBytes() const { return memory_->FileBytes("agendas.dbf"); }

  // The number, among all Read calls of a run without faults, of the read
  // of record n by the walk (the last read at its offset).
  // The number among all reads of the run of the one that reads record n
  // the time-th time (the move to it first, then the reads under its lock
  // before each write).
  uint32_t ReadNumberOfRecord(int n, int time = 1) {
    Run([](FaultDosServices&) {});
    const uint32_t offset =
        table_.header_length() + static_cast<uint32_t>(n - 1) * table_.record_length();
    uint32_t number = 0;
    uint32_t found = 0;
    for (const DosCall& call : faults_->log().calls()) {
      if (call.kind != DosCallKind::kRead) continue;
      ++number;
      if (call.offset == offset && --time == 0) found = number;
    }
    return found;
  }

  TableBuilder table_ = AgendaTable();
  // The walk reads every record alone, so that a fault of a walk's read
  // hits one record's own call; PurgeRunReadsTest covers the runs.
  int32_t run_records_ = 1;
  std::optional<std::chrono::seconds> wait_limit_;
  std::unique_ptr<MemoryDosServices> memory_;
  std::unique_ptr<FaultDosServices> faults_;
  RecordingConsole console_;
  RecordingMessageBox box_;
};

TEST_F(PurgeFaultTest, FailedMarksAreReportedOnceNotCountedAndEndTheRunWith1) {
  const std::string report_mark = ErrorObject::ComposeReport(160, "DeleteRecord", "agendas", "", 1);
  struct Case {
    std::string name;
    FaultRepeat repeat;
    std::vector<std::string> lines;  // after the banner
    std::vector<std::string> reports;
    std::vector<int> on_disk;
  };
  const std::vector<Case> cases = {
      // The count says what reached the disk; nothing makes the failed mark
      // behind the report.
      {"the first mark's write",
       FaultRepeat::kOnce,
       {"2 records deleted.", kNoteMany, "Not done: record 1 not marked (Device Write Fault)."},
       {report_mark},
       {3, 4}},
      {"every write",
       FaultRepeat::kFromThenOn,
       {"0 records deleted.",
        "Not done: record 1 not marked (Device Write Fault); record 3 not marked (Device Write "
        "Fault); record 4 not marked (Device Write Fault)."},
       // One report of the kind, naming the first record: the others of the
       // kind are named only in the last line, and nobody has to acknowledge
       // a box for each.
       {report_mark},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status =
        Run([&](FaultDosServices& dos) { dos.FailCall(DosCallKind::kWrite, 1, 160, c.repeat); });

    EXPECT_EQ(status, kExitFailure);
    std::vector<std::string> lines = {BannerLine()};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(console_.lines, lines);
    EXPECT_EQ(box_.lines, c.reports);
    EXPECT_EQ(TableBytes(), Flagged(table_.Build(), table_, c.on_disk));
  }
}

TEST_F(PurgeFaultTest, FailedReadIsNotReportedTheWalkGoesOnAndTheRunEndsWith1) {
  const uint32_t read_of_three = ReadNumberOfRecord(3);
  ASSERT_GT(read_of_three, 0u);

  int status =
      Run([&](FaultDosServices& dos) { dos.FailCall(DosCallKind::kRead, read_of_three, 161); });

  EXPECT_EQ(status, kExitFailure);
  // Record 3 was never read, so it is neither counted nor written; record 4
  // behind it is purged as usual. The last line says which record and why.
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{BannerLine(), "2 records deleted.", kNoteMany,
                                      "Not done: record 3 not read (Device Read Fault)."}));
  EXPECT_EQ(box_.lines, std::vector<std::string>{});
  EXPECT_EQ(TableBytes(), Flagged(table_.Build(), table_, {1, 4}));
  EXPECT_EQ(faults_->FaultsFired(), 1u);
}

// The mark goes over the record as read under the mark's own lock. When that
// lock or that read fails, nothing is written, the mark reports it once, and
// the record is not counted. A lock given up at the wait limit (33, which a
// lock-and-wait answers for nothing else) is named as such in the last line
// and reported nowhere, as at a read: another program's hold is no fault;
// any other refusal is reported, and named by its code.
TEST_F(PurgeFaultTest, FailedLockOrReadUnderTheMarkLeavesThatRecordOut) {
  struct Fault {
    DosCallKind kind;
    uint32_t nth;
    DosCode code;
  };
  struct Case {
    std::string name;
    std::vector<Fault> faults;
    int16_t reported;
    std::string reason;  // in the last line
  };
  wait_limit_ = std::chrono::seconds(2);
  const uint32_t read_under_mark = ReadNumberOfRecord(3, 2);
  ASSERT_GT(read_under_mark, 0u);
  // The mark's lock of record 3 is tried once first (the walk's read of it
  // is a lock-and-wait): the one attempt on its bytes, counted among all
  // attempts of a clean run; when refused, the lock-and-wait after it is the
  // one after the waits so far.
  Run([](FaultDosServices&) {});
  const uint32_t offset = table_.header_length() + 2u * table_.record_length();
  uint32_t lock_of_mark = 0;
  uint32_t wait_after_it = 0;
  uint32_t locks = 0;
  uint32_t waits = 0;
  for (const DosCall& call : faults_->log().calls()) {
    if (call.kind == DosCallKind::kLockWait) ++waits;
    if (call.kind != DosCallKind::kLock) continue;
    ++locks;
    if (call.offset == offset && lock_of_mark == 0) {
      lock_of_mark = locks;
      wait_after_it = waits + 1;
    }
  }
  ASSERT_GT(lock_of_mark, 0u);
  const std::vector<Case> cases = {
      {"the read under the mark's lock",
       {{DosCallKind::kRead, read_under_mark, 161}},
       161,
       "Device Read Fault"},
      {"the mark's lock refused",
       {{DosCallKind::kLock, lock_of_mark, 36}},
       code::kLocked,
       "File/record locked"},
      {"the mark's lock refused after its wait",
       {{DosCallKind::kLock, lock_of_mark, 33}, {DosCallKind::kLockWait, wait_after_it, 36}},
       code::kLocked,
       "File/record locked"},
      {"the mark's lock given up at the wait limit",
       {{DosCallKind::kLock, lock_of_mark, 33}, {DosCallKind::kLockWait, wait_after_it, 33}},
       code::kLocked,
       "held by another program past the wait limit of 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = Run([&](FaultDosServices& dos) {
      for (const Fault& fault : c.faults) dos.FailCall(fault.kind, fault.nth, fault.code);
    });

    EXPECT_EQ(status, kExitFailure);
    EXPECT_EQ(console_.lines,
              (std::vector<std::string>{BannerLine(), "2 records deleted.", kNoteMany,
                                        "Not done: record 3 not marked (" + c.reason + ")."}));
    const Fault& last = c.faults.back();
    if (last.kind == DosCallKind::kLockWait && last.code == kLockWaitGivenUp) {
      EXPECT_EQ(box_.lines, std::vector<std::string>{});
    } else {
      EXPECT_EQ(box_.lines, std::vector<std::string>{ErrorObject::ComposeReport(
                                c.reported, "DeleteRecord", "agendas", "", 3)});
    }
    EXPECT_EQ(TableBytes(), Flagged(table_.Build(), table_, {1, 4}));
    EXPECT_EQ(faults_->log().CountTouching(DosCallKind::kWrite, offset, table_.record_length()),
              0u);
  }
}

// The walk's read of a record whose lock-and-wait answers 33 was left at the
// wait limit, another program still holding the record: the last line says
// so, with the bound; another refusal is named by its code. Neither is
// reported, and the walk goes on to the records after it.
TEST_F(PurgeFaultTest, ReadLeftAtTheWaitLimitIsNamedSo) {
  Run([](FaultDosServices&) {});
  const uint32_t offset = table_.header_length() + 2u * table_.record_length();
  uint32_t wait_of_read = 0;
  uint32_t waits = 0;
  for (const DosCall& call : faults_->log().calls()) {
    if (call.kind != DosCallKind::kLockWait) continue;
    ++waits;
    if (call.offset == offset) {
      wait_of_read = waits;
      break;
    }
  }
  ASSERT_GT(wait_of_read, 0u);
  struct Case {
    DosCode code;
    std::optional<std::chrono::seconds> limit;
    std::string reason;
  };
  const Case cases[] = {
      {33, std::chrono::seconds(600), "held by another program past the wait limit of 600 s"},
      {33, std::nullopt, "held by another program past the wait limit"},
      {36, std::chrono::seconds(600), "File/record locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    wait_limit_ = c.limit;
    const int status = Run(
        [&](FaultDosServices& dos) { dos.FailCall(DosCallKind::kLockWait, wait_of_read, c.code); });

    EXPECT_EQ(status, kExitFailure);
    EXPECT_EQ(console_.lines,
              (std::vector<std::string>{BannerLine(), "2 records deleted.", kNoteMany,
                                        "Not done: record 3 not read (" + c.reason + ")."}));
    EXPECT_EQ(box_.lines, std::vector<std::string>{});
    EXPECT_EQ(TableBytes(), Flagged(table_.Build(), table_, {1, 4}));
  }
}

// A header that counts -1 records (FFFFFFFFh): taken as signed, the table
// would hold no records, and its marks would be passed over with exit 0. No
// record number reaches such a count, so the header is damaged: the open
// refuses it with 508, and nothing is written. (The walk never asks for a record past the count it
// holds, so no run reads the count again; a failed reread is the table's own test.)
TEST_F(PurgeFaultTest, RecordCountOfMinusOneIsADamagedHeader) {
  table_ = AgendaTable().Record({kMark, "one"}).HeaderRecordCount(-1);
  const std::string before = table_.Build();
  EXPECT_EQ(Run([](FaultDosServices&) {}), kExitFailure);
  EXPECT_EQ(console_.lines, (std::vector<std::string>{BannerLine()}));
  EXPECT_EQ(box_.lines, std::vector<std::string>{ErrorObject::ComposeReport(
                            code::kNotDbfFormat, "DBFInitAllocateDBF", "agendas", "")});
  EXPECT_EQ(TableBytes(), before);
  uint32_t header_reads = 0;
  for (const DosCall& call : faults_->log().calls()) {
    EXPECT_NE(call.kind, DosCallKind::kWrite) << call.ToString();
    if (call.kind == DosCallKind::kRead && call.offset == 0) ++header_reads;
  }
  EXPECT_EQ(header_reads, 2u) << "the open's and the close's, and no other";
}

// The engine ends nothing: with no run-time error policy (a library's run),
// a failed share test whose close fails too is the open's failure, the run
// reports it and returns, and its caller goes on to a run that marks.
TEST_F(PurgeFaultTest, WithoutARuntimeErrorPolicyAFailedCloseAfterTheShareTestEndsNothing) {
  ASSERT_EQ(SetRuntimeErrorPolicy(nullptr), nullptr);
  const int status = Run([](FaultDosServices& faults) {
    faults.RefuseLocks();
    faults.FailCall(DosCallKind::kClose, 2, 6);  // the 1st closes the run's own check
  });
  EXPECT_EQ(status, kExitFailure);
  EXPECT_EQ(faults_->log().Summary({DosCallKind::kOpen, DosCallKind::kClose}),
            "open agendas.dbf; close; open AGENDAS.DBF; close !6");
  EXPECT_EQ(box_.lines, (std::vector<std::string>{ErrorObject::ComposeReport(
                            code::kLocked, "DBFInitAllocateDBF", "agendas", "")}));
  EXPECT_EQ(TableBytes(), table_.Build());

  EXPECT_EQ(Run([](FaultDosServices&) {}), kExitSuccess);
  EXPECT_EQ(TableBytes(), Flagged(table_.Build(), table_, {1, 3, 4}));
  EXPECT_TRUE(box_.lines.empty());
}

TEST_F(PurgeFaultTest, WithoutFaultsTheRunEndsWith0) {
  EXPECT_EQ(Run([](FaultDosServices&) {}), kExitSuccess);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{BannerLine(), "3 records deleted.", kNoteMany}));
  EXPECT_EQ(box_.lines, std::vector<std::string>{});
  EXPECT_EQ(TableBytes(), Flagged(table_.Build(), table_, {1, 3, 4}));
}

// The preview's DOS calls, through the in-memory services, are those of a
// run over a table of the same shape with nothing to mark (where a run
// writes nothing): the same lock map, share test and slot, record-count
// lock, each record read under its own lock. Every open is for reading only,
// nothing is written, and the table keeps every byte.
TEST(PreviewRunTest, MakesTheCallsOfARunWithNothingToMarkAndWritesNothing) {
  struct Case {
    std::string name;
    TableBuilder marked;    // what the preview sees
    TableBuilder unmarked;  // the same shape, nothing for a run to mark
    std::vector<std::string> listing;
  };
  const std::vector<Case> cases = {
      {"no marks",
       AgendaTable().Record({"call", "a"}).Record({"meeting", "b"}, '*'),
       AgendaTable().Record({"call", "a"}).Record({"meeting", "b"}, '*'),
       {}},
      {"marks",
       AgendaTable().Record({kMark, "a"}).Record({"call", "b"}).Record({kMark, "c"}, '*'),
       AgendaTable().Record({"call", "a"}).Record({"call", "b"}).Record({"call", "c"}, '*'),
       {"1   ********** a", "3 * ********** c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls[2];
    std::vector<std::string> lines[2];
    for (int preview = 0; preview < 2; ++preview) {
      const std::string before = (preview ? c.marked : c.unmarked).Build();
      MemoryDosServices dos;
      dos.AddFile("agendas.dbf", before);
      BudgetHeap heap(1 << 20);
      RecordingConsole console;
      RecordingMessageBox box;
      PurgeEnvironment env{dos, heap, console, box};

      EXPECT_EQ(preview ? RunPreview(env) : RunPurge(env), kExitSuccess);

      lines[preview] = console.lines;
      for (const DosCall& call : dos.log().calls()) {
        calls[preview].push_back(call.ToString());
        EXPECT_NE(call.kind, DosCallKind::kWrite) << call.ToString();
        if (preview == 1 && call.kind == DosCallKind::kOpen) {
          EXPECT_EQ(call.offset, kOpenReadDenyNone);
        }
      }
      EXPECT_EQ(dos.FileBytes("agendas.dbf"), before);
    }
    EXPECT_EQ(calls[1], calls[0]);
    std::vector<std::string> expected = {BannerLine()};
    expected.insert(expected.end(), c.listing.begin(), c.listing.end());
    expected.push_back(std::to_string(c.listing.size()) +
                       " records would be deleted; none was marked.");
    EXPECT_EQ(lines[1], expected);
  }
}

// More marks than a 16-bit count holds: the count line shows them all.
TEST(PurgeCountTest, CountBeyond32767PrintsItsTrueNumber) {
  constexpr int kRecords = 32770;
  TableBuilder table({{"KIND", 'C', 10}});
  for (int n = 1; n <= kRecords; ++n) table.Record({n == 2 ? "call" : kMark});
  MemoryDosServices dos;
  dos.log().SetEnabled(false);
  dos.AddFile("agendas.dbf", table.Build());
  BudgetHeap heap(1 << 20);
  RecordingConsole console;
  RecordingMessageBox box;
  PurgeEnvironment env{dos, heap, console, box};

  EXPECT_EQ(RunPurge(env), kExitSuccess);

  EXPECT_EQ(console.lines,
            (std::vector<std::string>{BannerLine(), "32769 records deleted.", kNoteMany}));
  const std::string after = dos.FileBytes("agendas.dbf");
  std::string expected = table.Build();
  for (int n = 1; n <= kRecords; ++n) {
    if (n != 2) expected[table.header_length() + static_cast<size_t>(n - 1) * 11] = '*';
  }
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace agenda
