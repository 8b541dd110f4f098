// The recall in-process, for what only the fault-injecting services reach:
// every call of a recall failed in turn (the countdown), each run in a
// forked child, as a failed close may stop it with a run-time error. The
// command as a user runs it is tested in tests/.

#include "recall/recall_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/lock_place.h"
#include "platform/native_dos_services.h"
#include "platform/runtime_error.h"
#include "purge/exit_status.h"
#include "recall/record_list.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/forked_child.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ForkedChild;
using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::ScopedChdir;
using ::agenda::testing::TableBuilder;
using ::agenda::testing::TempDir;

// Record 1 live, 2 and 3 deleted; the recall takes 2 and 3 back.
TableBuilder Table() {
  TableBuilder table({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}});
  table.Record({"call", "one"}).Record({"call", "two"}, '*').Record({"call", "three"}, '*');
  return table;
}

// Where record n's flag byte lies in a table built by table.
size_t FlagAt(const TableBuilder& table, int n) {
  return table.header_length() + static_cast<size_t>(n - 1) * table.record_length();
}

enum class Plan { kNone, kCallFails, kWriteMovesNothing };

// What a child's run came to.
struct Outcome {
  int status = -1;  // the run's exit code, or the child's own after a stop
  bool fired = false;
  std::vector<std::string> lines;  // the console's
};

// Never returns: the child ends with the stop's code, as the program does.
void StopHere(uint16_t code, CodeLocation) { _exit(code); }

Outcome RunInChild(const std::string& dir, Plan plan, uint32_t nth) {
  ForkedChild child(
      [&](ForkedChild&) {
        ScopedChdir in_dir(dir);
        NativeDosServices native;
        FaultDosServices faults(native);
        if (plan == Plan::kCallFails) faults.FailAnyCall(nth, 5);
        if (plan == Plan::kWriteMovesNothing) faults.ShortenCall(DosCallKind::kWrite, nth, 0);
        BudgetHeap heap(1u << 20);
        RecordingConsole console;
        RecordingMessageBox box;
        SetRuntimeErrorPolicy(&StopHere);
        PurgeEnvironment env{faults, heap, console, box};
        RecordList records;
        records.ranges = {{2, 3}};
        const int status = RunRecall(env, records);
        std::printf("%d %d\n", status, faults.FaultsFired() > 0 ? 1 : 0);
        for (const std::string& line : console.lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return 0;
      },
      /*capture_stdout=*/true);
  std::istringstream out(child.ReadOutput());
  Outcome outcome;
  const int exit_code = child.Wait();
  int fired = 0;
  if (!(out >> outcome.status >> fired)) {
    outcome.status = exit_code;
    return outcome;
  }
  outcome.fired = fired != 0;
  std::string line;
  std::getline(out, line);
  while (std::getline(out, line)) outcome.lines.push_back(line);
  return outcome;
}

// Every call of a recall fails in turn (once, with 5; or a write moves
// nothing): the run never crashes, ends 0 only with the whole job done,
// changes nothing but the two flags, counts only the recalls on disk, and
// names every record it did not recall.
TEST(RecallRunTest, EveryFailureCountsOnlyWhatIsOnDiskAndNamesTheRest) {
  const TableBuilder table = Table();
  for (const Plan plan : {Plan::kCallFails, Plan::kWriteMovesNothing}) {
    uint32_t faulted = 0;
    for (uint32_t nth = 1; nth < 400; ++nth) {
      TempDir dir;
      table.WriteTo(dir.File("agendas.dbf"));
      const std::string before = ReadWholeFile(dir.File("agendas.dbf"));
      const Outcome run = RunInChild(dir.path(), plan, nth);
      std::string shown;
      for (const std::string& line : run.lines) shown += line + "\n";
      SCOPED_TRACE("plan " + std::to_string(static_cast<int>(plan)) + " at " + std::to_string(nth) +
                   ":\n" + shown);
      const std::string after = ReadWholeFile(dir.File("agendas.dbf"));
      ASSERT_EQ(after.size(), before.size());
      std::set<int> recalled_on_disk;
      for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        const int record = i == FlagAt(table, 2) ? 2 : i == FlagAt(table, 3) ? 3 : 0;
        EXPECT_NE(record, 0) << "byte " << i << " changed";
        EXPECT_EQ(after[i], ' ');
        recalled_on_disk.insert(record);
      }
      if (!run.fired && plan == Plan::kCallFails) {
        EXPECT_EQ(run.status, kExitSuccess);
        EXPECT_EQ(recalled_on_disk, (std::set<int>{2, 3}));
        break;
      }
      if (!run.fired) break;
      ++faulted;
      // A fault the run gets past (a query of where the locks live, a
      // lock's retry) may leave the whole job done; 0 says no more.
      if (run.status == kExitSuccess) {
        EXPECT_EQ(recalled_on_disk, (std::set<int>{2, 3}));
        continue;
      }
      const std::string count_line = std::to_string(recalled_on_disk.size()) + " records recalled.";
      bool counted = false;
      std::string not_done;
      for (const std::string& line : run.lines) {
        counted = counted || line == count_line;
        if (line.rfind("Not done: ", 0) == 0) not_done = line;
      }
      const bool may_stand = not_done.find("may be on disk") != std::string::npos;
      // A count line, when the run came that far, says what is on disk.
      for (const std::string& line : run.lines) {
        if (line.find(" records recalled.") != std::string::npos && !may_stand) {
          EXPECT_EQ(line, count_line);
        }
      }
      // Every record left is named, when the run came to its end.
      if (counted) {
        for (const int n : {2, 3}) {
          if (recalled_on_disk.count(n) == 0) {
            EXPECT_NE(not_done.find("record " + std::to_string(n) + " not recalled"),
                      std::string::npos);
          }
        }
      }
    }
    // The recall of two records makes dozens of calls and two writes.
    EXPECT_GE(faulted, plan == Plan::kCallFails ? 20u : 2u);
  }
}

// The recall is refused where its locks would stay on this machine, as the
// purge is, before it locks or writes anything; its preview goes on, saying
// that it keeps no station out. AGENDA_PURGE_LOCAL_LOCKS=1 lets the recall
// go on, saying so. The refusal says to run agenda-recall, not the purge,
// elsewhere.
TEST(RecallRunTest, APlaceWhoseLocksStayHereIsRefusedAsForThePurge) {
  struct Case {
    const char* name;
    LockPlace::Reach reach;
    const char* file_system;
    bool preview;
    bool allowed;
    int status;
    bool recalled;
    std::string line_start;
  };
  constexpr auto kHere = LockPlace::Reach::kThisMachine;
  const Case cases[] = {
      {"recall", kHere, "fuse.smbnetfs", false, false, kExitFailure, false,
       "AGENDAS.DBF lies on fuse.smbnetfs, which keeps byte-range locks on this machine: "
       "stations on other machines would not be kept out. Run agenda-recall on the server that "
       "holds the table, or reach the table through a kernel SMB or NFS mount that sends "
       "byte-range locks. The table was not touched."},
      {"recall through a pass-through mount", LockPlace::Reach::kThisMount, "overlay", false, false,
       kExitFailure, false,
       "AGENDAS.DBF lies on overlay, which keeps byte-range locks on the mount, not on the files "
       "under it: programs using the directories under it, on this machine or others, would not "
       "be kept out. Run agenda-recall in the directory the table really lies in,"},
      {"preview", kHere, "fuse.smbnetfs", true, false, kExitSuccess, false,
       "AGENDAS.DBF lies on fuse.smbnetfs"},
      {"recall allowed", kHere, "fuse.smbnetfs", false, true, kExitSuccess, true,
       "AGENDA_PURGE_LOCAL_LOCKS=1: the run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedChdir in_dir(dir.path());
    const TableBuilder table = Table();
    table.WriteTo(dir.File("agendas.dbf"));
    const std::string before = ReadWholeFile(dir.File("agendas.dbf"));
    NativeDosServices native;
    FaultDosServices faults(native);
    LockPlace place;
    place.reach = c.reach;
    place.file_system = c.file_system;
    faults.SetLockPlace(place);
    BudgetHeap heap(1u << 20);
    RecordingConsole console;
    RecordingMessageBox box;
    PurgeEnvironment env{faults, heap, console, box};
    env.local_locks_allowed = c.allowed;
    RecordList records;
    records.ranges = {{2, 3}};
    const int status = c.preview ? RunRecallPreview(env, records) : RunRecall(env, records);
    EXPECT_EQ(status, c.status);
    ASSERT_GE(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[1].substr(0, c.line_start.size()), c.line_start);
    std::string expected = before;
    if (c.recalled) expected[FlagAt(table, 2)] = expected[FlagAt(table, 3)] = ' ';
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), expected);
    if (!c.recalled && !c.preview) {
      EXPECT_EQ(faults.Calls(DosCallKind::kLockWait) + faults.Calls(DosCallKind::kLock), 0u);
    }
  }
}

}  // namespace
}  // namespace agenda
