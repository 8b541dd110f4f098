// kill -9 of a running purge. Every mark is committed to the disk when it is
// made and nothing else is ever written, so a purge killed at any moment
// leaves each record either as it was or as it was with "*" in its flag byte,
// the header untouched, and a table that a second run finishes.
//
// One table of 100,000 records; a full run is timed first, then 20 runs are
// killed at moments spread over that time (a fixed seed picks the moment
// within each twentieth), each checked on disk and then run again to the end.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::BinaryPath;
using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::TableBuilder;
using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 100000;
constexpr int kTrials = 20;
constexpr uint32_t kSeed = 0x5EED2026;
constexpr char kMark[] = "**********";

// The table of the trials, what a full purge makes of it, and where its
// records lie.
struct CrashTable {
  std::string before;
  std::string purged;
  std::vector<int> marks;   // indexes (from 0) of the records holding the mark
  int marks_unflagged = 0;  // of them, those whose flag is blank before the run
  size_t header_length = 0;
  size_t record_length = 0;
};

// Records carry the mark at random (about one in 200); about one in 500
// records is already flagged "*" before the run, marked or not; a few hold
// decoys that must not match (nine asterisks, ten with a blank in front).
CrashTable MakeTable() {
  TableBuilder builder({{"CODE", 'C', 10, 0},
                        {"DAY", 'D', 8, 0},
                        {"AMOUNT", 'N', 10, 2},
                        {"DONE", 'L', 1, 0},
                        {"NOTE", 'C', 40, 0}});
  std::mt19937 rng(kSeed);
  CrashTable t;
  std::vector<char> flags;
  for (int i = 0; i < kRecords; ++i) {
    uint32_t r = static_cast<uint32_t>(rng());
    std::string code;
    bool mark = r % 200 == 0;
    if (mark) {
      code = kMark;
    } else if (r % 997 == 1) {
      code = "*********";
    } else if (r % 997 == 2) {
      code = " *********";
    } else {
      code = "A" + std::to_string(100000000 + i);
    }
    char flag = (r >> 9) % 500 == 0 ? '*' : ' ';
    char amount[16];
    std::snprintf(amount, sizeof amount, "%10.2f", static_cast<double>(r % 1000000) / 100.0);
    char day[16];
    std::snprintf(day, sizeof day, "%04u%02u%02u", 1930 + (r >> 3) % 100, 1 + (r >> 11) % 12,
                  1 + (r >> 15) % 28);
    builder.Record(
        {code, day, amount, (r >> 20) % 2 != 0 ? "T" : "F", "Agenda item " + std::to_string(i + 1)},
        flag);
    if (mark) {
      t.marks.push_back(i);
      if (flag == ' ') ++t.marks_unflagged;
    }
  }
  t.before = builder.Build();
  t.header_length = builder.header_length();
  t.record_length = builder.record_length();
  t.purged = t.before;
  for (int i : t.marks) t.purged[t.header_length + static_cast<size_t>(i) * t.record_length] = '*';
  return t;
}

// Starts agenda-purge in dir with no input, its output into out_path.
pid_t StartPurge(const std::string& dir, const std::string& out_path) {
  std::string program = BinaryPath("agenda-purge");
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

struct Finished {
  bool in_time = false;
  int status = 0;
};

// Waits for pid for at most limit; kills it when the limit passes.
Finished WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  Finished f;
  Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    pid_t got = waitpid(pid, &f.status, WNOHANG);
    if (got == pid) {
      f.in_time = true;
      return f;
    }
    if (got < 0 || Clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &f.status, 0);
  return f;
}

// What a killed run left on disk.
struct Leftover {
  int flagged = 0;      // marked records that gained their "*"
  std::string problem;  // empty when the table is sound
};

Leftover Inspect(const CrashTable& t, const std::string& now) {
  Leftover l;
  if (now.size() != t.before.size()) {
    l.problem =
        "file is " + std::to_string(now.size()) + " bytes, was " + std::to_string(t.before.size());
    return l;
  }
  if (now.compare(0, t.header_length, t.before, 0, t.header_length) != 0) {
    l.problem = "header or field descriptors changed";
    return l;
  }
  size_t end = t.header_length + kRecords * t.record_length;
  if (now.compare(end, std::string::npos, t.before, end, std::string::npos) != 0) {
    l.problem = "bytes after the last record changed";
    return l;
  }
  size_t next_mark = 0;
  bool gap = false;  // a marked record still blank has been passed
  for (int i = 0; i < kRecords; ++i) {
    size_t at = t.header_length + static_cast<size_t>(i) * t.record_length;
    bool is_mark = next_mark < t.marks.size() && t.marks[next_mark] == i;
    if (is_mark) ++next_mark;
    bool same_fields =
        now.compare(at + 1, t.record_length - 1, t.before, at + 1, t.record_length - 1) == 0;
    char was = t.before[at];
    char flag = now[at];
    if (same_fields && flag == was) {
      if (is_mark && was == ' ') gap = true;
      continue;
    }
    if (!same_fields || !is_mark || flag != '*') {
      l.problem = "record " + std::to_string(i + 1) + " changed beyond its flag (flag now '" +
                  std::string(1, flag) + "', was '" + std::string(1, was) + "')";
      return l;
    }
    // The purge walks the table in file order: a mark on disk behind a
    // marked record still blank would mean a write went out of order.
    if (gap) {
      l.problem = "record " + std::to_string(i + 1) + " flagged after an earlier mark was missed";
      return l;
    }
    ++l.flagged;
  }
  return l;
}

bool PrintsCount(const std::string& out, int count) {
  std::string line = std::to_string(count) + " records deleted.";
  size_t at = out.find(line);
  return at != std::string::npos && (at == 0 || out[at - 1] == '\n');
}

TEST(CrashTest, KilledPurgeLeavesEveryRecordWholeAndARerunFinishesTheJob) {
  ASSERT_EQ(access(BinaryPath("agenda-purge").c_str(), X_OK), 0)
      << BinaryPath("agenda-purge") << " is not there";
  const CrashTable t = MakeTable();
  ASSERT_GT(t.marks_unflagged, 300);
  ASSERT_LT(t.marks_unflagged, static_cast<int>(t.marks.size()));

  TempDir dir;
  TempDir output;
  const std::string table_path = dir.File("agendas.dbf");
  const std::string out_path = output.File("out.txt");
  const std::chrono::milliseconds limit(120000);

  // The length of a whole run, which the moments of the kills divide.
  WriteWholeFile(table_path, t.before);
  Clock::time_point start = Clock::now();
  Finished whole = WaitFor(StartPurge(dir.path(), out_path), limit);
  Clock::duration run_time = Clock::now() - start;
  ASSERT_TRUE(whole.in_time) << "a whole run did not end within two minutes";
  ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << ReadWholeFile(out_path);
  ASSERT_TRUE(PrintsCount(ReadWholeFile(out_path), static_cast<int>(t.marks.size())))
      << ReadWholeFile(out_path);
  ASSERT_TRUE(ReadWholeFile(table_path) == t.purged) << "a whole run did not purge exactly";

  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  int killed_mid_purge = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    auto delay =
        std::chrono::duration_cast<Clock::duration>(run_time * ((trial + within(rng)) / kTrials));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", kill after " +
                 std::to_string(std::chrono::duration<double>(delay).count()) + " s");
    WriteWholeFile(table_path, t.before);

    Clock::time_point started = Clock::now();
    pid_t pid = StartPurge(dir.path(), out_path);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_until(started + delay);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    bool was_killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!was_killed) {
      // It finished first: then it must have done the whole job.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadWholeFile(out_path);
    }

    Leftover left = Inspect(t, ReadWholeFile(table_path));
    ASSERT_EQ(left.problem, "");
    if (was_killed && left.flagged > 0 && left.flagged < t.marks_unflagged) ++killed_mid_purge;

    Finished rerun = WaitFor(StartPurge(dir.path(), out_path), limit);
    ASSERT_TRUE(rerun.in_time) << "the rerun did not end: a lock outlived the killed run?";
    std::string out = ReadWholeFile(out_path);
    ASSERT_TRUE(WIFEXITED(rerun.status) && WEXITSTATUS(rerun.status) == 0) << out;
    EXPECT_TRUE(PrintsCount(out, static_cast<int>(t.marks.size()))) << out;
    EXPECT_TRUE(ReadWholeFile(table_path) == t.purged) << "the rerun did not finish the purge";
  }
  // The moments are spread over a whole run, so most kills land while marks
  // are being written; without that the trials would show nothing.
  EXPECT_GE(killed_mid_purge, kTrials / 4);
  RecordProperty("killed_mid_purge", killed_mid_purge);
}

}  // namespace
}  // namespace agenda
