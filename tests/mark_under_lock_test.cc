// The purge decides a mark on the record as the file holds it under the
// mark's own lock. Another station (the real station_edit process with its
// own handle and locks, or the in-memory double changing its bytes) edits
// the marked record after the purge has read it and before the purge takes
// the record's lock for the mark: the moment is made exact by letting the
// station run from inside that lock call.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/posix_dos_services.h"
#include "purge/exit_status.h"
#include "purge/purge_run.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

constexpr char kMark[] = "**********";

// Runs station_edit TABLE SCRIPT to its end; its exit code.
int RunStation(const std::string& table, const std::string& script) {
  const std::string program = BinaryPath("station_edit");
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), table.c_str(), script.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Other DOS services, except that the nth request for the lock of one range
// (a lock-and-wait, or the one attempt a mark's lock-and-wait makes first)
// first lets another station make its edit.
class StationBeforeLock : public FaultDosServices {
 public:
  StationBeforeLock(DosServices& inner, uint32_t offset, int nth, std::function<bool()> station)
      : FaultDosServices(inner), offset_(offset), nth_(nth), station_(std::move(station)) {}

  DosCode LockRegion(DosHandle handle, uint32_t offset, uint32_t length) override {
    BeforeRequest(offset);
    return FaultDosServices::LockRegion(handle, offset, length);
  }
  DosCode LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                         const LockWaitSubject& subject) override {
    BeforeRequest(offset);
    return FaultDosServices::LockRegionWait(handle, offset, length, subject);
  }

  bool edited() const { return edited_; }
  uint32_t offset() const { return offset_; }

 private:
  void BeforeRequest(uint32_t offset) {
    if (offset == offset_ && ++requests_ == nth_) edited_ = station_();
  }

  uint32_t offset_;
  int nth_;
  std::function<bool()> station_;
  int requests_ = 0;
  bool edited_ = false;
};

// StationBeforeLock whose first unlock of the range after the edit fails, as
// an unlock on a network drive can: the mark's unlock.
class StationThenFailedUnlock : public StationBeforeLock {
 public:
  using StationBeforeLock::StationBeforeLock;

  DosCode UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) override {
    if (edited() && offset == this->offset() && !failed_) {
      failed_ = true;
      return kUnlockFault;
    }
    return StationBeforeLock::UnlockRegion(handle, offset, length);
  }

  static constexpr DosCode kUnlockFault = 158;

 private:
  bool failed_ = false;
};

// Who the other station is.
enum class Station {
  kProcess,  // station_edit on the real file, under its own real lock
  kMemory,   // the in-memory double, its bytes changed in place
};

TEST(MarkUnderLockTest, StationEditBetweenReadAndMarkDecidesTheMark) {
  struct Case {
    const char* what;
    std::string script;  // station_edit's line for record 2
    size_t at;           // the same edit as bytes into record 2
    std::string bytes;
    std::vector<std::string> lines;
    std::string record_two;  // on disk afterwards, without the trailing blanks
  };
  const std::vector<Case> cases = {
      {"the mark taken away",
       "2\tKIND=meeting",
       1,
       "meeting   ",
       {"2 records deleted.", "These records will be removed with the next pack operation."},
       " meeting   b"},
      {"another field edited",
       "2\tSUBJECT=moved",
       11,
       "moved" + std::string(15, ' '),
       {"3 records deleted.", "These records will be removed with the next pack operation."},
       "*" + std::string(kMark) + "moved"},
  };
  // Record by record, and in runs of three: then record 2 is read in the
  // run of records 1 to 3, and the edit comes after that run's read.
  for (int32_t run_records : {1, 3}) {
    for (Station station : {Station::kProcess, Station::kMemory}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(station == Station::kProcess ? "process: " : "memory: ") + c.what +
                     ", runs of " + std::to_string(run_records));
        TableBuilder table({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}});
        table.Record({"call", "a"}).Record({kMark, "b"}).Record({kMark, "c"}).Record({kMark, "d"});
        const uint32_t record_two = table.header_length() + table.record_length();
        TempDir dir;
        const std::string path = dir.File("agendas.dbf");
        table.WriteTo(path);
        WriteWholeFile(dir.File("edit"), c.script + "\n");
        MemoryDosServices memory;
        memory.AddFile("agendas.dbf", table.Build());
        PosixDosServices posix;

        std::function<bool()> edit;
        if (station == Station::kProcess) {
          edit = [&] { return RunStation(path, dir.File("edit")) == 0; };
        } else {
          edit = [&] {
            std::string bytes = memory.FileBytes("agendas.dbf");
            bytes.replace(record_two + c.at, c.bytes.size(), c.bytes);
            memory.AddFile("agendas.dbf", bytes);
            return true;
          };
        }
        // Read alone, the second lock request on record 2's bytes is the
        // mark's: the first is the walk's read of it. Read in a run, the
        // first is.
        StationBeforeLock dos(
            station == Station::kProcess ? static_cast<DosServices&>(posix) : memory, record_two,
            run_records > 1 ? 1 : 2, edit);
        BudgetHeap heap(1 << 20);
        RecordingConsole console;
        RecordingMessageBox box;
        PurgeEnvironment env{dos, heap, console, box};
        env.run_records = run_records;
        char* previous = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        const int status = RunPurge(env);
        ASSERT_EQ(chdir(previous), 0);
        std::free(previous);

        EXPECT_TRUE(dos.edited());
        EXPECT_EQ(status, kExitSuccess);
        ASSERT_EQ(console.lines.size(), 1 + c.lines.size());
        EXPECT_EQ(std::vector<std::string>(console.lines.begin() + 1, console.lines.end()),
                  c.lines);
        EXPECT_EQ(box.lines, std::vector<std::string>{});
        const std::string after =
            station == Station::kProcess ? ReadWholeFile(path) : memory.FileBytes("agendas.dbf");
        std::string two = after.substr(record_two, table.record_length());
        two.erase(two.find_last_not_of(' ') + 1);
        EXPECT_EQ(two, c.record_two);
        // Records 3 and 4 are marked either way; record 1 is untouched.
        for (int n : {3, 4}) {
          EXPECT_EQ(
              after[table.header_length() + static_cast<size_t>(n - 1) * table.record_length()],
              '*');
        }
        EXPECT_EQ(after.substr(table.header_length(), table.record_length()),
                  table.Build().substr(table.header_length(), table.record_length()));
      }
    }
  }
}

// The mark taken away, and the unlock after that decision fails: the record
// is left as the station wrote it, the lock is given back later, and the
// closing line says what happened to it; the other marks are made.
TEST(MarkUnderLockTest, RecordLeftUnmarkedWhoseUnlockFailsIsNamed) {
  TableBuilder table({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}});
  table.Record({"call", "a"}).Record({kMark, "b"}).Record({kMark, "c"});
  const uint32_t record_two = table.header_length() + table.record_length();
  MemoryDosServices memory;
  memory.AddFile("agendas.dbf", table.Build());
  StationThenFailedUnlock dos(memory, record_two, 2, [&] {
    std::string bytes = memory.FileBytes("agendas.dbf");
    bytes.replace(record_two + 1, 10, "meeting   ");
    memory.AddFile("agendas.dbf", bytes);
    return true;
  });
  BudgetHeap heap(1 << 20);
  RecordingConsole console;
  RecordingMessageBox box;
  PurgeEnvironment env{dos, heap, console, box};
  env.run_records = 1;
  const int status = RunPurge(env);

  EXPECT_TRUE(dos.edited());
  EXPECT_EQ(status, kExitFailure);
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_NE(box.lines[0].find("Error: 540 Process: DeleteRecord"), std::string::npos)
      << box.lines[0];
  ASSERT_GE(console.lines.size(), 3u);
  EXPECT_EQ(console.lines[1], "1 records deleted.");
  EXPECT_NE(console.lines.back().find("record 2 changed by another program and left, but its "
                                      "lock not given back"),
            std::string::npos)
      << console.lines.back();
  const std::string after = memory.FileBytes("agendas.dbf");
  EXPECT_EQ(after.substr(record_two, 11), " meeting   ");
  EXPECT_EQ(after[record_two + table.record_length()], '*');
  EXPECT_EQ(memory.LockCount("agendas.dbf"), 0u) << "no lock left after the run";
}

}  // namespace
}  // namespace agenda::testing
