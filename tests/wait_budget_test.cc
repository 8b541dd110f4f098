// The wait limit as the run's budget, with the built command and other
// stations on real files: whatever another program holds (one record, a
// range of them, the first or the last, the record count at the open, a
// lease on the table at its open), a run with --wait-limit=N waits N seconds
// in all, never less and never much more, tells each wait once, and names
// what it left.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/doubles/forked_child.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

const std::string kMark = "**********";
const std::string kPackNoteMany = "These records will be removed with the next pack operation.";

// How much longer than its limit a run may take on a loaded machine: its
// start, its walk and the end of its last wait.
constexpr milliseconds kSlack{1500};

// The delay of the long wait's line on standard error, lowered from a minute
// so that every wait of these runs is told.
constexpr char kNoticeDelay[] = "300";

// Fourteen records, the mark in the odd ones and in the last.
const std::set<int> kMarked = {1, 3, 5, 7, 9, 11, 13, 14};
TableBuilder FourteenRecords() {
  TableBuilder table({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}});
  for (int n = 1; n <= 14; ++n) {
    table.Record({kMarked.count(n) != 0 ? kMark : "call", "entry " + std::to_string(n)});
  }
  return table;
}

std::string Held(int limit) {
  return "held by another program past the wait limit of " + std::to_string(limit) + " s";
}

std::string Told(const std::string& at) {
  return "agenda-purge: waiting at " + at + " for " + kNoticeDelay +
         " ms now: another program holds it.\n";
}

// A station that holds a kernel lease on the file at path, as Samba's kernel
// oplocks do for a station that caches the file: a read lease (broken by an
// open for writing) or a write lease (broken by any open). It is told of
// the break by nothing it answers (SIGIO ignored); it gives the lease back
// release_after the break began, or never (release_after negative).
class LeaseHolder {
 public:
  LeaseHolder(const std::string& path, bool write_lease, milliseconds release_after)
      : child_([=](ForkedChild& self) {
          signal(SIGIO, SIG_IGN);
          const int fd = open(path.c_str(), (write_lease ? O_RDWR : O_RDONLY) | O_CLOEXEC);
          if (fd < 0) return 10;
          const int lease = write_lease ? F_WRLCK : F_RDLCK;
          if (fcntl(fd, F_SETLEASE, lease) != 0) return 11;
          self.Send('L');
          if (release_after < milliseconds::zero()) {
            self.Receive();  // until the test lets it go
            return 0;
          }
          // While the break runs, F_GETLEASE answers what the lease must
          // become, no longer the lease held.
          while (fcntl(fd, F_GETLEASE) == lease) std::this_thread::sleep_for(milliseconds(5));
          std::this_thread::sleep_for(release_after);
          return fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 12;
        }) {
    held_ = child_.Receive() == 'L';
  }
  bool held() const { return held_; }
  // Its exit code once it ended by itself (a lease given back: 0).
  int Wait() { return child_.Wait(); }

 private:
  ForkedChild child_;
  bool held_ = false;
};

struct BudgetCase {
  std::string name;
  std::vector<std::string> args;
  int limit;  // the seconds of --wait-limit
  // What the station holds: bytes of the table (offset, length), or a lease.
  uint32_t offset = 0;
  uint32_t length = 0;
  enum class Lease { kNone, kRead, kWrite } lease = Lease::kNone;
  // The run's last lines after the banner, its long wait's line and the
  // records marked on disk.
  std::vector<std::string> lines;
  std::string told;
  std::set<int> marked;
};

std::vector<std::string> Deleted(size_t count, const std::string& not_done) {
  return {std::to_string(count) + " records deleted.", kPackNoteMany, not_done};
}

std::set<int> MarkedBut(const std::set<int>& left) {
  std::set<int> marked;
  for (int n : kMarked) {
    if (left.count(n) == 0) marked.insert(n);
  }
  return marked;
}

// Today's figures, before the limit was one budget: 2N at a held record
// (6.0 s for N=3), 4N at the first and the last, 10 times 2N for ten held
// records, and a lease waited for 45 s without a word.
TEST(WaitBudgetTest, ARunWaitsItsLimitInAllWhateverIsHeldAndTellsEachWaitOnce) {
  const TableBuilder table = FourteenRecords();
  const auto record = [&](int n) { return RecordOffset(table, n); };
  const uint32_t length = RecordOffset(table, 2) - RecordOffset(table, 1);
  std::string ten_held = "Not done: ";
  for (int n = 3; n <= 12; ++n) {
    ten_held +=
        (n == 3 ? "" : "; ") + ("record " + std::to_string(n) + " not read (" + Held(1) + ")");
  }
  ten_held += ".";
  const std::string table_held = "Not done: the table not opened (" + Held(1) + ").";
  std::vector<BudgetCase> cases = {
      {"one record",
       {"--wait-limit=2"},
       2,
       record(5),
       length,
       BudgetCase::Lease::kNone,
       Deleted(7, "Not done: record 5 not read (" + Held(2) + ")."),
       Told("record 5"),
       MarkedBut({5})},
      {"ten records in one range",
       {"--wait-limit=1"},
       1,
       record(3),
       10 * length,
       BudgetCase::Lease::kNone,
       Deleted(3, ten_held),
       Told("record 3"),
       MarkedBut({3, 5, 7, 9, 11})},
      {"the first record",
       {"--wait-limit=2"},
       2,
       record(1),
       length,
       BudgetCase::Lease::kNone,
       Deleted(7, "Not done: record 1 not read (" + Held(2) + ")."),
       Told("record 1"),
       MarkedBut({1})},
      {"the last record",
       {"--wait-limit=2"},
       2,
       record(14),
       length,
       BudgetCase::Lease::kNone,
       Deleted(7, "Not done: record 14 not read (" + Held(2) + ")."),
       Told("record 14"),
       MarkedBut({14})},
      {"the record count at the open",
       {"--wait-limit=1"},
       1,
       4,
       4,
       BudgetCase::Lease::kNone,
       {"Not done: the record count not read (" + Held(1) + ")."},
       Told("the record count"),
       {}},
      {"a read lease at the open",
       {"--wait-limit=1"},
       1,
       0,
       0,
       BudgetCase::Lease::kRead,
       {table_held},
       Told("AGENDAS.DBF"),
       {}},
      {"a write lease at the preview's open",
       {"-n", "--wait-limit=1"},
       1,
       0,
       0,
       BudgetCase::Lease::kWrite,
       {table_held},
       Told("AGENDAS.DBF"),
       {}},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("agendas.dbf");
    WriteWholeFile(path, table.Build());
    int station = -1;
    std::unique_ptr<LeaseHolder> lease;
    if (c.lease == BudgetCase::Lease::kNone) {
      station = open(path.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(station, 0);
      ASSERT_TRUE(LockBytes(station, c.offset, c.length, F_WRLCK));
    } else {
      lease = std::make_unique<LeaseHolder>(path, c.lease == BudgetCase::Lease::kWrite,
                                            milliseconds(-1));
      ASSERT_TRUE(lease->held());
    }
    setenv("AGENDA_PURGE_WAIT_NOTICE_MS", kNoticeDelay, 1);
    const auto started = steady_clock::now();
    CommandResult result = RunCommand(dir.path(), c.args);
    const auto took = steady_clock::now() - started;
    unsetenv("AGENDA_PURGE_WAIT_NOTICE_MS");

    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines = {BannerLine()};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Lines(result.out), lines);
    EXPECT_EQ(result.err, c.told);
    // The holder goes first: the test's own open would break a write lease,
    // and wait for it.
    lease.reset();
    EXPECT_EQ(ReadWholeFile(path), WithFlags(table.Build(), table, c.marked));
    EXPECT_GE(took, seconds(c.limit));
    EXPECT_LE(took, seconds(c.limit) + kSlack);
    if (station >= 0) close(station);
  }
}

// A station that gives its lease back once the break began (its cached
// writes written): the open waited for it, told of the wait once, and the
// run then does its whole job, well within its limit.
TEST(WaitBudgetTest, ALeaseGivenBackWithinTheLimitIsWaitedForAndTheRunGoesOn) {
  const TableBuilder table = FourteenRecords();
  TempDir dir;
  const std::string path = dir.File("agendas.dbf");
  WriteWholeFile(path, table.Build());
  constexpr milliseconds kKept{600};
  LeaseHolder lease(path, false, kKept);
  ASSERT_TRUE(lease.held());

  setenv("AGENDA_PURGE_WAIT_NOTICE_MS", kNoticeDelay, 1);
  const auto started = steady_clock::now();
  CommandResult result = RunCommand(dir.path(), {"--wait-limit=5"});
  const auto took = steady_clock::now() - started;
  unsetenv("AGENDA_PURGE_WAIT_NOTICE_MS");

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "8 records deleted.", kPackNoteMany}));
  EXPECT_EQ(result.err, Told("AGENDAS.DBF"));
  EXPECT_EQ(ReadWholeFile(path), WithFlags(table.Build(), table, kMarked));
  EXPECT_EQ(lease.Wait(), 0);
  EXPECT_GE(took, kKept);
  EXPECT_LE(took, kKept + kSlack);
}

}  // namespace
}  // namespace agenda::testing
