// The walk's run reads against other stations on a real table: the purge (or
// the preview) in a forked process of its own, reading runs of three records
// through the POSIX services, and this process as the other station, holding
// a record under an OFD lock of its own open file. The walk must wait at
// exactly the record held, with every record before it done and none after
// it, and finish once the station lets go; a preview's runs take read locks,
// which another preview's never stop.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file/locking.h"
#include "gtest/gtest.h"
#include "platform/posix_dos_services.h"
#include "purge/exit_status.h"
#include "purge/purge_run.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/forked_child.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

const std::string kMark = "**********";
constexpr int32_t kRunRecords = 3;
// Eight records in runs of three: 1-3, 4-6 and the shorter 7-8.
constexpr int kRecords = 8;
const std::set<int> kMarked = {1, 2, 3, 4, 5, 7, 8};

TableBuilder Table() {
  TableBuilder table({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}});
  for (int n = 1; n <= kRecords; ++n) {
    table.Record({kMarked.count(n) != 0 ? kMark : "meeting", "entry " + std::to_string(n)});
  }
  return table;
}

// The records whose flag is "*" in bytes.
std::set<int> Flagged(const TableBuilder& table, const std::string& bytes) {
  std::set<int> flagged;
  for (int n = 1; n <= kRecords; ++n) {
    if (bytes.size() > RecordOffset(table, n) && bytes[RecordOffset(table, n)] == '*')
      flagged.insert(n);
  }
  return flagged;
}

enum class Walk { kPurge, kPreview };

// The POSIX services, except that the first unlock of a run (a range of
// more than one record) stops the walk until this process's other side says
// go on: a station may then take a record of the run the walk has read.
class PauseAfterFirstRun : public FaultDosServices {
 public:
  PauseAfterFirstRun(DosServices& inner, ForkedChild& child, uint32_t record_length)
      : FaultDosServices(inner), child_(child), record_length_(record_length) {}

  DosCode UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) override {
    const DosCode answer = FaultDosServices::UnlockRegion(handle, offset, length);
    if (!paused_ && length > record_length_ && offset < kShareSlotOffset) {
      paused_ = true;
      child_.Send('r');  // the run is read and unlocked
      child_.Receive();  // go on
    }
    return answer;
  }

 private:
  ForkedChild& child_;
  uint32_t record_length_;
  bool paused_ = false;
};

// How the walk in the child runs.
struct WalkSetup {
  Walk walk = Walk::kPurge;
  int32_t run_records = kRunRecords;
  // 0, or the record length: the walk stops after its first run's read
  // (PauseAfterFirstRun).
  uint32_t pause_record_length = 0;
};

// The walk in a forked child, in dir, with runs of kRunRecords (or as setup
// says); it prints its console lines, then its exit code.
class WalkInChild {
 public:
  WalkInChild(const std::string& dir, Walk walk) : WalkInChild(dir, WalkSetup{walk}) {}
  WalkInChild(const std::string& dir, const WalkSetup& setup)
      : child_(
            [dir, setup](ForkedChild& self) {
              if (chdir(dir.c_str()) != 0) return 126;
              const Walk walk = setup.walk;
              PosixDosServices posix;
              PauseAfterFirstRun pausing(posix, self, setup.pause_record_length);
              DosServices& dos =
                  setup.pause_record_length != 0 ? static_cast<DosServices&>(pausing) : posix;
              BudgetHeap heap(1 << 20);
              RecordingConsole console;
              RecordingMessageBox box;
              PurgeEnvironment env{dos, heap, console, box};
              env.run_records = setup.run_records;
              const int status = walk == Walk::kPurge ? RunPurge(env) : RunPreview(env);
              for (const std::string& line : console.lines) std::printf("%s\n", line.c_str());
              for (const std::string& line : box.lines) std::printf("box: %s\n", line.c_str());
              std::printf("exit %d\n", status);
              std::fflush(stdout);
              return 0;
            },
            /*capture_stdout=*/true) {}

  bool Running() { return waitpid(child_.pid(), nullptr, WNOHANG) == 0; }
  // Waits until the walk has read its first run and stopped
  // (WalkSetup::pause_record_length); false when it ended instead.
  bool AwaitPause() { return child_.Receive() == 'r'; }
  // Lets the stopped walk go on.
  void GoOn() { child_.Send('g'); }
  // Everything it printed, once it ended.
  std::vector<std::string> Finish() {
    const std::string out = child_.ReadOutput();
    child_.Wait();
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(out.substr(at, end - at));
    }
    return lines;
  }

 private:
  ForkedChild child_;
};

std::vector<std::string> PurgeLines(size_t count) {
  return {BannerLine(), std::to_string(count) + " records deleted.",
          "These records will be removed with the next pack operation.", "exit 0"};
}

// A station holds one record of the table with a write lock (as a mark or an
// edit does) or a read lock (as a preview does): the purge's run over it is
// refused, and the purge waits at exactly that record, having marked every
// record before it and none after it; once the station lets go, it marks the
// rest. Every case shares that one expectation.
TEST(RunReadsStationTest, PurgeWaitsAtExactlyTheHeldRecordWithEveryRecordBeforeItDone) {
  struct Case {
    const char* what;
    int held;
    bool read_lock;
  };
  const Case cases[] = {
      {"a record inside a run", 2, false},
      {"the first record of a run", 4, false},
      {"the last record of a run", 3, false},
      {"a record of the last run, shorter than the others", 8, false},
      {"the first record of the table", 1, false},
      {"a record of a run held by a preview's read lock", 5, true},
  };
  const TableBuilder table = Table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("agendas.dbf");
    table.WriteTo(path);
    HeldRecord station(path, table, c.held,
                       c.read_lock ? HeldRecord::Lock::kRead : HeldRecord::Lock::kWrite);
    ASSERT_TRUE(station.held());

    WalkInChild purge(dir.path(), Walk::kPurge);
    ASSERT_TRUE(station.AwaitWaiter());
    ASSERT_TRUE(purge.Running());
    std::set<int> before;
    for (int n : kMarked) {
      if (n < c.held) before.insert(n);
    }
    EXPECT_EQ(Flagged(table, ReadWholeFile(path)), before);

    ASSERT_TRUE(station.Release());
    EXPECT_EQ(purge.Finish(), PurgeLines(kMarked.size()));
    EXPECT_EQ(Flagged(table, ReadWholeFile(path)), kMarked);
  }
}

// A preview's runs take read locks: another preview holding a record (a read
// lock) never makes it wait, while a station writing a record (a write lock)
// makes it wait at exactly that record.
TEST(RunReadsStationTest, PreviewRunsWaitForAWriterOnlyAndChangeNothing) {
  const TableBuilder table = Table();
  std::vector<std::string> listed = {BannerLine()};
  for (int n : kMarked) {
    listed.push_back(std::to_string(n) + "   " + kMark + " entry " + std::to_string(n));
  }
  listed.push_back(std::to_string(kMarked.size()) + " records would be deleted; none was marked.");
  listed.push_back("exit 0");
  for (bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a writer holds record 5" : "a preview holds record 5");
    TempDir dir;
    const std::string path = dir.File("agendas.dbf");
    table.WriteTo(path);
    HeldRecord station(path, table, 5, writer ? HeldRecord::Lock::kWrite : HeldRecord::Lock::kRead);
    ASSERT_TRUE(station.held());

    WalkInChild preview(dir.path(), Walk::kPreview);
    if (writer) {
      ASSERT_TRUE(station.AwaitWaiter());
      ASSERT_TRUE(preview.Running());
      ASSERT_TRUE(station.Release());
    }
    // A reader holding the record: the preview ends with the station's lock
    // still held.
    EXPECT_EQ(preview.Finish(), listed);
    EXPECT_EQ(ReadWholeFile(path), table.Build());
  }
}

// A whole run of the walk's own length, 64 records: records 1 to 63 hold
// the mark, record 64 not yet. A station holds record 63 and, while the walk
// waits there, puts the mark into record 64, then lets go. Whether the wait
// is the read's (the station held 63 before the walk's run got there) or the
// mark's (the station took 63 after the run's read, as a station going to
// its edit screen does), record 64 is judged on what the file holds after
// the wait: the purge marks and counts all 64, and the preview lists all 64.
TEST(RunReadsStationTest, RecordMarkedWhileTheWalkWaitsIsJudgedOnItsBytesAfterTheWait) {
  constexpr int kRunOf64 = 64;
  TableBuilder table({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}});
  for (int n = 1; n <= kRunOf64; ++n) {
    table.Record({n < kRunOf64 ? kMark : "meeting", "entry " + std::to_string(n)});
  }
  struct Case {
    const char* what;
    Walk walk;
    bool held_before_the_run;  // else taken once the run was read
  };
  const Case cases[] = {
      {"purge: the mark's wait", Walk::kPurge, false},
      {"purge: the read's wait", Walk::kPurge, true},
      {"preview: the read's wait", Walk::kPreview, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("agendas.dbf");
    table.WriteTo(path);
    WalkSetup setup{c.walk, kRunOf64, 0};
    if (!c.held_before_the_run) setup.pause_record_length = table.record_length();
    std::unique_ptr<HeldRecord> station;
    if (c.held_before_the_run) {
      station = std::make_unique<HeldRecord>(path, table, 63);
      ASSERT_TRUE(station->held());
    }
    WalkInChild walk(dir.path(), setup);
    if (!c.held_before_the_run) {
      // The run of records 1 to 64 is read, record 64 without the mark;
      // only then does the station take record 63.
      ASSERT_TRUE(walk.AwaitPause());
      station = std::make_unique<HeldRecord>(path, table, 63);
      ASSERT_TRUE(station->held());
      walk.GoOn();
    }
    ASSERT_TRUE(station->AwaitWaiter()) << "the walk never waited for record 63";
    ASSERT_TRUE(walk.Running());
    const uint32_t field = RecordOffset(table, kRunOf64) + 1;
    ASSERT_EQ(pwrite(station->fd(), kMark.data(), kMark.size(), field),
              static_cast<ssize_t>(kMark.size()));
    ASSERT_TRUE(station->Release());

    const std::vector<std::string> lines = walk.Finish();
    if (c.walk == Walk::kPurge) {
      EXPECT_EQ(lines, PurgeLines(kRunOf64));
      std::string flags;
      const std::string bytes = ReadWholeFile(path);
      for (int n = 1; n <= kRunOf64; ++n) flags += bytes[RecordOffset(table, n)];
      EXPECT_EQ(flags, std::string(kRunOf64, '*'));
    } else {
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[lines.size() - 3], "64   " + kMark + " entry 64");
      EXPECT_EQ(lines[lines.size() - 2], "64 records would be deleted; none was marked.");
      EXPECT_EQ(lines.back(), "exit 0");
    }
  }
}

}  // namespace
}  // namespace agenda::testing
