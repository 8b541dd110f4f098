// The countdown loop over whole purge runs: fail the 1st DOS call of a run,
// then the 2nd, and so on until a run ends with no fault fired; the same over
// the heap's requests. Every run happens in a forked child, over the
// in-memory DOS services (and for one table over real files through the
// POSIX services), so that a run-time error stop (which ends the program
// under main's policy, as under the policy the child injects) ends only
// that child. Each time the run must not crash, must not
// end with 0 when a read or a write failed, must change no byte but a marked
// record's flag, and must give its memory back. The preview runs the same
// loops and must change no byte at all, opening nothing for writing.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "errors/error_object.h"
#include "file/locking.h"
#include "gtest/gtest.h"
#include "platform/posix_dos_services.h"
#include "platform/runtime_error.h"
#include "purge/exit_status.h"
#include "purge/purge_run.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/forked_child.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

// Present only in a sanitizer build; a weak reference keeps the plain build
// linking.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace agenda::testing {
namespace {

constexpr char kTableName[] = "agendas.dbf";
constexpr char kMemoName[] = "agendas.dbt";
constexpr uint32_t kBudget = 1u << 20;
// No run of these small tables makes anywhere near this many calls.
constexpr uint32_t kMostCalls = 2000;

// A table the runs work on, with what the purge must do to it.
struct TableCase {
  const char* name;
  std::string dbf;
  std::string dbt;          // empty: no memo file
  bool sharing = true;      // file sharing installed: the shared paths
  std::vector<int> marked;  // records holding the mark
  size_t header_length = 0;
  size_t record_length = 0;
  bool real_files = false;  // PosixDosServices in a temporary directory
  // The walk's runs: of two records, so that a table of five has a shorter
  // last run and a fault meets every step of a run, its split and the reads
  // alone; on real files as long as the command's.
  int32_t run_records = 2;
};

TableCase AgendaTable(const char* name, bool sharing) {
  TableBuilder builder({{"MARK", 'C', 10},
                        {"DAY", 'D', 8},
                        {"AMOUNT", 'N', 10, 2},
                        {"DONE", 'L', 1},
                        {"TEXT", 'C', 20}});
  builder.Record({"visit", "19951231", "     12.50", "T", "first"})
      .Record({"**********", "20050607", "      0.50", "F", "marked"})
      .Record({"*********", "19300101", "     -3.00", "T", "nine only"})
      .Record({"**********", "20291231", "      1.00", "T", "marked, deleted"}, '*')
      .Record({"last", "19700101", "    100.00", "F", "last"});
  return {
      name, builder.Build(), "", sharing, {2, 4}, builder.header_length(), builder.record_length()};
}

// Stored text that the conversions do not reproduce, in a marked record: the
// write-back must leave it as it was.
TableCase OddValuesTable() {
  TableBuilder builder(
      {{"MARK", 'C', 10}, {"DAY", 'D', 8}, {"AMOUNT", 'N', 6, 1}, {"DONE", 'L', 1}});
  builder.Record({"**********", "        ", "  1.50", "?"})
      .Record({"**********", "21000101", "1,5", "y"})
      .Record({"kept", "19950000", "    1.", "n"});
  return {"odd_values",           builder.Build(), "", true, {1, 2}, builder.header_length(),
          builder.record_length()};
}

TableCase MemoTable() {
  TableBuilder builder({{"MARK", 'C', 10}, {"NOTE", 'M', 10}});
  builder.Version(0x83).Record({"**********", "         1"}).Record({"plain", "         2"});
  return {"memo", builder.Build(),         MemoFileBytes(3, 3),    true,
          {1},    builder.header_length(), builder.record_length()};
}

TableCase EmptyTable() {
  TableBuilder builder({{"MARK", 'C', 10}});
  return {"empty", builder.Build(), "", true, {}, builder.header_length(), builder.record_length()};
}

TableCase OnRealFiles(TableCase table, const char* name) {
  table.name = name;
  table.real_files = true;
  table.run_records = kWalkRunRecords;
  return table;
}

std::vector<TableCase> Tables() {
  return {AgendaTable("shared", true),
          AgendaTable("single_user", false),
          OddValuesTable(),
          MemoTable(),
          EmptyTable(),
          OnRealFiles(AgendaTable("shared", true), "posix_shared"),
          OnRealFiles(MemoTable(), "posix_memo")};
}

// What fails in a run.
enum class Plan {
  kNone,           // nothing: the baseline
  kCallOnce,       // the nth DOS call answers 5
  kCallOnce33,     // the nth DOS call answers 33 (what a refused lock answers)
  kCallsFromThen,  // the nth DOS call and every one after it answer 5
  kShortRead,      // the nth read moves nothing
  kShortWrite,     // the nth write moves 1 byte
  kHeapRequest,    // the heap fails from its nth request on
};

const char* PlanName(Plan plan) {
  switch (plan) {
    case Plan::kNone:
      return "none";
    case Plan::kCallOnce:
      return "call_once";
    case Plan::kCallOnce33:
      return "call_once_33";
    case Plan::kCallsFromThen:
      return "calls_from_then_on";
    case Plan::kShortRead:
      return "short_read";
    case Plan::kShortWrite:
      return "short_write";
    case Plan::kHeapRequest:
      return "heap_request";
  }
  return "?";
}

// What a child reports of its run.
struct Outcome {
  bool reported = false;  // the child got to its report
  int child_exit = -1;    // the child's own end (128 + signal when killed)
  bool fired = false;     // the fault took effect
  int status = -1;        // RunPurge's answer; -1 after a run-time error stop
  int runtime_stop = 0;   // the code of a run-time error stop, else 0
  uint32_t heap_requests = 0;
  std::string failures;  // the checks the run did not pass
  std::string calls;     // the run's DOS calls, for the message
};

// Locks the run's own handles hold on the table and the memo file beyond
// their share slots (memory files only; real files report 0).
size_t LocksBeyondShareSlots();

// The run's error box, which also looks at the lock map whenever a report
// is up: while it waits for its OK, no lock of the run but a share slot may
// be held, or every other station would wait on a box nobody has seen.
class LockCheckingBox : public RecordingMessageBox {
 public:
  void ShowError(std::string_view line) override {
    RecordingMessageBox::ShowError(line);
    const size_t held = LocksBeyondShareSlots();
    if (held > 0 && locks_while_reporting.empty()) {
      locks_while_reporting =
          std::to_string(held) + " locks held while \"" + std::string(line) + "\" was up; ";
    }
  }
  std::string locks_while_reporting;
};

// The run's console, which looks at the lock map at every line: a line is
// written between records (a preview's, the count, the closing lines), when
// the table is open and no record is being read or marked, so nothing but a
// share slot may be held then either.
class LockCheckingConsole : public RecordingConsole {
 public:
  void WriteLine(std::string_view line) override {
    RecordingConsole::WriteLine(line);
    const size_t held = LocksBeyondShareSlots();
    if (held > 0 && locks_while_writing.empty()) {
      locks_while_writing =
          std::to_string(held) + " locks held at the line \"" + std::string(line) + "\"; ";
    }
  }
  std::string locks_while_writing;
};

// The child's side. Globals, because a run-time error stop arrives in a
// policy that takes no context and, like main's, does not return.
struct ChildRun {
  const TableCase* table = nullptr;
  MemoryDosServices* memory = nullptr;
  std::string dir;  // the real files' directory, or empty
  FaultDosServices* faults = nullptr;
  BudgetHeap* heap = nullptr;
  LockCheckingConsole* console = nullptr;
  LockCheckingBox* box = nullptr;
  Plan plan = Plan::kNone;
  uint32_t nth = 0;
  bool preview = false;  // RunPreview instead of RunPurge
};
ChildRun g_run;

size_t LocksBeyondShareSlots() {
  if (!g_run.dir.empty()) return 0;
  constexpr uint32_t kSlots = kShareSlotOffset;
  return g_run.memory->OwnLockCountOutside(kTableName, kSlots, kShareSlots) +
         g_run.memory->OwnLockCountOutside(kMemoName, kSlots, kShareSlots);
}

std::string FileBytes(const char* name) {
  if (g_run.dir.empty()) return g_run.memory->FileBytes(name);
  return ReadWholeFile(g_run.dir + "/" + name);
}

size_t FlagOffset(const TableCase& t, int r) {
  return t.header_length + static_cast<size_t>(r - 1) * t.record_length;
}

// True when a read, write or seek failed or came up short, and the run did
// not make up for it. A failed read of records costs nothing when each of
// them is read whole afterwards: the open's read of record 1 is read again
// by the walk's own go-top, and the records of a run whose read failed are
// read again one by one.
bool IoFailed(const DosCallLog& log, const TableCase& t) {
  const std::vector<DosCall>& calls = log.calls();
  const size_t first_record = t.header_length;
  // True when the record at offset is read whole by a call after the one at
  // after.
  auto record_read_again = [&](size_t after, size_t offset) {
    for (size_t j = after + 1; j < calls.size(); ++j) {
      const DosCall& later = calls[j];
      if (later.kind == DosCallKind::kRead && later.result == 0 && later.done == later.length &&
          later.offset <= offset && offset + t.record_length <= later.offset + later.length) {
        return true;
      }
    }
    return false;
  };
  // True when the failed read (or the seek before a read) at i covered
  // records only, each read again.
  auto read_again = [&](size_t i) {
    const DosCall& failed = calls[i];
    if (failed.offset < first_record || (failed.offset - first_record) % t.record_length != 0) {
      return false;
    }
    const size_t length = failed.kind == DosCallKind::kSeek ? t.record_length : failed.length;
    for (size_t at = failed.offset; at < failed.offset + length; at += t.record_length) {
      if (!record_read_again(i, at)) return false;
    }
    return true;
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    const DosCall& call = calls[i];
    const bool io = call.kind == DosCallKind::kRead || call.kind == DosCallKind::kWrite ||
                    call.kind == DosCallKind::kSeek;
    if (!io) continue;
    // The descriptor area is read as far as the file goes: short is normal.
    const bool descriptors = call.kind == DosCallKind::kRead && call.offset == 32;
    const bool failed = call.result != 0 || (call.kind != DosCallKind::kSeek &&
                                             call.done < call.length && !descriptors);
    if (!failed) continue;
    if (call.kind != DosCallKind::kWrite && read_again(i)) continue;
    return true;
  }
  return false;
}

// Checks the files and the run's answer; prints the report the parent reads.
void ReportAndCheck(int status, int runtime_stop) {
  const TableCase& t = *g_run.table;
  std::ostringstream failures;
  const bool fired = g_run.plan == Plan::kHeapRequest ? false : g_run.faults->FaultsFired() > 0;

  const std::string after = FileBytes(kTableName);
  if (after.size() != t.dbf.size()) failures << "the table's length changed; ";
  for (size_t i = 0; i < after.size() && i < t.dbf.size(); ++i) {
    if (after[i] == t.dbf[i]) continue;
    bool flag_of_marked = false;
    for (int r : g_run.preview ? std::vector<int>() : t.marked) {
      flag_of_marked = flag_of_marked || i == FlagOffset(t, r);
    }
    if (!flag_of_marked || after[i] != '*') failures << "byte " << i << " changed; ";
  }
  if (!t.dbt.empty() && FileBytes(kMemoName) != t.dbt) {
    failures << "the memo file changed; ";
  }

  if (g_run.preview) {
    for (const DosCall& call : g_run.faults->log().calls()) {
      if (call.kind == DosCallKind::kWrite) failures << "a preview wrote; ";
      if (call.kind == DosCallKind::kOpen && (call.offset & 0x07u) != 0) {
        failures << "a preview opened " << call.name << " for writing; ";
      }
    }
  }

  const bool io_failed = IoFailed(g_run.faults->log(), t);
  // A descriptor area read short looks like a table that ends there: the run
  // then rightly works with the fields it found, and only the files are
  // checked.
  bool descriptors_cut = false;
  for (const DosCall& call : g_run.faults->log().calls()) {
    descriptors_cut = descriptors_cut || (call.kind == DosCallKind::kRead && call.offset == 32 &&
                                          call.done < t.dbf.size() - 32 && call.done < call.length);
  }
  if (status == kExitSuccess && !descriptors_cut) {
    if (io_failed) failures << "exit 0 although a read or write failed; ";
    if (!g_run.box->lines.empty())
      failures << "exit 0 after a report: " << g_run.box->lines[0] << "; ";
    const std::string count =
        std::to_string(t.marked.size()) +
        (g_run.preview ? " records would be deleted; none was marked." : " records deleted.");
    bool counted = false;
    for (const std::string& line : g_run.console->lines) counted = counted || line == count;
    if (!counted) failures << "exit 0 without \"" << count << "\"; ";
    for (int r : g_run.preview ? std::vector<int>() : t.marked) {
      if (after[FlagOffset(t, r)] != '*') {
        failures << "exit 0 with record " << r << " not marked; ";
      }
    }
  }
  // The count says what reached the disk: never more than the marked
  // records whose flag the file now holds. A fault that fires once costs at
  // most the one record it hits.
  const std::string suffix = " records deleted.";
  for (const std::string& line : g_run.console->lines) {
    if (line.size() <= suffix.size() ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const long count = std::strtol(line.c_str(), nullptr, 10);
    long flagged = 0;
    for (int r : t.marked)
      flagged += after.size() > FlagOffset(t, r) && after[FlagOffset(t, r)] == '*';
    if (count > flagged) failures << "counted " << count << " with " << flagged << " on disk; ";
    const bool once = g_run.plan == Plan::kCallOnce || g_run.plan == Plan::kCallOnce33 ||
                      g_run.plan == Plan::kShortRead || g_run.plan == Plan::kShortWrite;
    if (once && count + 1 < static_cast<long>(t.marked.size())) {
      failures << "one fault cost " << t.marked.size() - static_cast<size_t>(count) << " marks; ";
    }
  }
  // A preview lists no more than the marked records, and a fault that fires
  // once costs it at most the one record it hits.
  const std::string preview_suffix = " records would be deleted; none was marked.";
  for (const std::string& line : g_run.console->lines) {
    if (!g_run.preview || line.size() <= preview_suffix.size() ||
        line.compare(line.size() - preview_suffix.size(), preview_suffix.size(), preview_suffix) !=
            0) {
      continue;
    }
    const long count = std::strtol(line.c_str(), nullptr, 10);
    const long marked = static_cast<long>(t.marked.size());
    if (count > marked) failures << "listed " << count << " of " << marked << " marks; ";
    const bool once = g_run.plan == Plan::kCallOnce || g_run.plan == Plan::kCallOnce33 ||
                      g_run.plan == Plan::kShortRead;
    if (once && count + 1 < marked) failures << "one fault cost " << marked - count << " lines; ";
  }
  // Every run that does not do its whole job says why: a report, or a line
  // of its own (not found, not enough memory, the records not done).
  if (status != kExitSuccess && runtime_stop == 0 && g_run.box->lines.empty()) {
    bool said = false;
    for (const std::string& line : g_run.console->lines) {
      said = said || line.rfind("Not done: ", 0) == 0 || line == "AGENDAS.DBF not found." ||
             line == "Not enough memory" || line == kNoMemoryForErrorObject;
    }
    if (!said) failures << "exit " << status << " without a word of why; ";
  }
  if (runtime_stop == 0 && g_run.heap->InUse() != 0) {
    failures << g_run.heap->InUse() << " heap bytes not given back; ";
  }
  if (runtime_stop != 0 && status != -1) failures << "returned after a run-time error stop; ";
  // No lock but a share slot while a report is up, and none at all once the
  // run has returned: its handles, and every lock with them, go back at its
  // end.
  // (Where every call fails from some call on, no unlock can be made while
  // the handle is open; only the end is checked then.)
  if (g_run.plan != Plan::kCallsFromThen) {
    failures << g_run.box->locks_while_reporting << g_run.console->locks_while_writing;
  }
  if (runtime_stop == 0 && g_run.dir.empty()) {
    const size_t left = g_run.memory->OwnLockCountOutside(kTableName, 0, 0) +
                        g_run.memory->OwnLockCountOutside(kMemoName, 0, 0);
    if (left > 0) failures << left << " locks left after the run; ";
  }

  std::printf("fired %d\nstatus %d\nruntime %d\nrequests %u\nfailures %s\ncalls %s\n",
              fired ? 1 : 0, status, runtime_stop, g_run.heap->Requests(), failures.str().c_str(),
              g_run.faults->log().Summary().c_str());
  std::fflush(stdout);
}

void OnRuntimeStop(uint16_t code, CodeLocation) {
  ReportAndCheck(-1, code == 0 ? -1 : code);
  _exit(0);
}

// The child: one whole run, checked.
int RunChild(const TableCase& table, Plan plan, uint32_t nth, const std::string& dir,
             bool preview) {
  MemoryDosServices memory;
  memory.AddFile(kTableName, table.dbf);
  if (!table.dbt.empty()) memory.AddFile(kMemoName, table.dbt);
  memory.SetFileSharingInstalled(table.sharing);
  PosixDosServices posix;
  if (!dir.empty() && chdir(dir.c_str()) != 0) return 1;
  FaultDosServices faults(dir.empty() ? static_cast<DosServices&>(memory) : posix);
  faults.SetFileSharingInstalled(table.sharing);
  BudgetHeap heap(kBudget);
  switch (plan) {
    case Plan::kNone:
      break;
    case Plan::kCallOnce:
      faults.FailAnyCall(nth, 5);
      break;
    case Plan::kCallOnce33:
      faults.FailAnyCall(nth, 33);
      break;
    case Plan::kCallsFromThen:
      faults.FailAnyCall(nth, 5, FaultRepeat::kFromThenOn);
      break;
    case Plan::kShortRead:
      faults.ShortenCall(DosCallKind::kRead, nth, 0);
      break;
    case Plan::kShortWrite:
      faults.ShortenCall(DosCallKind::kWrite, nth, 1);
      break;
    case Plan::kHeapRequest:
      heap.FailFromRequest(nth);
      break;
  }
  LockCheckingConsole console;
  LockCheckingBox box;
  g_run = {&table, &memory, dir, &faults, &heap, &console, &box, plan, nth, preview};
  SetRuntimeErrorPolicy(OnRuntimeStop);

  PurgeEnvironment env{faults, heap, console, box};
  env.run_records = table.run_records;
  const int status = preview ? RunPreview(env) : RunPurge(env);
  ReportAndCheck(status, 0);
  // Everything the run allocated is gone by now; a sanitizer build proves it.
  if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
    std::printf("leak\n");
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

Outcome RunInChild(const TableCase& table, Plan plan, uint32_t nth, bool preview) {
  // Real files are made afresh for every run, and go with it.
  std::unique_ptr<TempDir> dir;
  if (table.real_files) {
    dir = std::make_unique<TempDir>();
    WriteWholeFile(dir->File(kTableName), table.dbf);
    if (!table.dbt.empty()) WriteWholeFile(dir->File(kMemoName), table.dbt);
  }
  const std::string path = dir != nullptr ? dir->path() : std::string();
  ForkedChild child([&](ForkedChild&) { return RunChild(table, plan, nth, path, preview); },
                    /*capture_stdout=*/true);
  const std::string report = child.ReadOutput();
  Outcome outcome;
  outcome.child_exit = child.Wait();
  std::istringstream in(report);
  std::string key;
  while (in >> key) {
    if (key == "fired") {
      int fired = 0;
      in >> fired;
      outcome.fired = fired != 0;
    } else if (key == "status") {
      in >> outcome.status;
    } else if (key == "runtime") {
      in >> outcome.runtime_stop;
    } else if (key == "requests") {
      in >> outcome.heap_requests;
    } else if (key == "failures") {
      in.get();
      std::getline(in, outcome.failures);
    } else if (key == "calls") {
      in.get();
      std::getline(in, outcome.calls);
      outcome.reported = true;
    } else if (key == "leak") {
      outcome.failures += "memory leaked; ";
    }
  }
  return outcome;
}

struct CountdownCase {
  size_t table;
  Plan plan;
  bool preview;
};

class CountdownTest : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(CountdownTest, EveryFailureIsSurvivedAndNothingButMarksChanges) {
  const std::vector<TableCase> tables = Tables();
  const TableCase& table = tables[GetParam().table];
  const Plan plan = GetParam().plan;
  const bool preview = GetParam().preview;

  // The run with nothing failing does the whole job.
  const Outcome clean = RunInChild(table, Plan::kNone, 0, preview);
  ASSERT_TRUE(clean.reported) << "child ended " << clean.child_exit;
  ASSERT_EQ(clean.status, kExitSuccess) << clean.failures << "\n" << clean.calls;
  ASSERT_EQ(clean.failures, "") << clean.calls;
  ASSERT_EQ(clean.child_exit, 0);

  uint32_t faulted_runs = 0;
  uint32_t runtime_stops = 0;
  for (uint32_t nth = 1; nth < kMostCalls; ++nth) {
    const Outcome run = RunInChild(table, plan, nth, preview);
    SCOPED_TRACE(std::string(PlanName(plan)) + " at " + std::to_string(nth) + ": " + run.calls);
    ASSERT_TRUE(run.reported) << "the run crashed: child ended " << run.child_exit;
    EXPECT_EQ(run.failures, "");
    EXPECT_EQ(run.child_exit, 0);
    if (plan == Plan::kHeapRequest) {
      // The heap fails the nth request by answering a shortage before it is
      // made, so every request of the clean run up to the nth is one fault.
      if (nth > clean.heap_requests) break;
      EXPECT_NE(run.status, kExitSuccess) << "exit 0 although heap request " << nth << " failed";
    } else if (!run.fired) {
      EXPECT_EQ(run.status, kExitSuccess);
      break;
    }
    ++faulted_runs;
    if (run.runtime_stop != 0) ++runtime_stops;
    if (::testing::Test::HasFailure()) break;  // one clear message, not hundreds
  }
  RecordProperty("faulted_runs", static_cast<int>(faulted_runs));
  RecordProperty("runtime_stops", static_cast<int>(runtime_stops));
  // Every plan reaches at least one call of every table, but a table without
  // marks is never written, and a preview writes no table.
  if (!(plan == Plan::kShortWrite && (table.marked.empty() || preview))) {
    EXPECT_GT(faulted_runs, 0u);
  }
}

std::vector<CountdownCase> AllCases() {
  std::vector<CountdownCase> cases;
  const size_t table_count = Tables().size();
  for (Plan plan : {Plan::kCallOnce, Plan::kCallOnce33, Plan::kCallsFromThen, Plan::kShortRead,
                    Plan::kShortWrite, Plan::kHeapRequest}) {
    for (size_t t = 0; t < table_count; ++t) {
      cases.push_back({t, plan, false});
      cases.push_back({t, plan, true});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, CountdownTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<CountdownCase>& info) {
                           return std::string(Tables()[info.param.table].name) + "_" +
                                  PlanName(info.param.plan) +
                                  (info.param.preview ? "_preview" : "");
                         });

}  // namespace
}  // namespace agenda::testing
