// Stations at once on one real table: purges and editors (bin/agenda-purge
// and bin/station_edit, each its own process) under the same lock map, and
// the share slots that let at most 100 stations hold the table open.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

// Nothing here is timed; a station that never finishes must still not hang
// the test run, so every wait gives up after this long and fails.
constexpr auto kHangGuard = std::chrono::seconds(180);

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

int OpenOutput(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// A process to start: argv[0] is the program's path. File descriptors of -1
// mean /dev/null. With a barrier the process waits until the barrier's write
// end is closed before it runs the program, so a whole group starts at once.
struct ProcessToStart {
  std::vector<std::string> argv = {};
  std::string dir = {};  // empty: the current one
  int in = -1;
  int out = -1;
  int err = -1;
  int barrier = -1;
  int barrier_writer = -1;  // closed in the child first: it would hold the barrier shut
};

pid_t Start(const ProcessToStart& launch) {
  std::vector<char*> args;
  args.reserve(launch.argv.size() + 1);
  for (const std::string& a : launch.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only system calls from here on.
  if (launch.barrier_writer >= 0) close(launch.barrier_writer);
  if (launch.barrier >= 0) {
    char c;
    ssize_t n;
    do {
      n = read(launch.barrier, &c, 1);
    } while (n < 0 && errno == EINTR);
  }
  int null_fd = open("/dev/null", O_RDWR);
  dup2(launch.in >= 0 ? launch.in : null_fd, STDIN_FILENO);
  dup2(launch.out >= 0 ? launch.out : null_fd, STDOUT_FILENO);
  dup2(launch.err >= 0 ? launch.err : null_fd, STDERR_FILENO);
  if (!launch.dir.empty() && chdir(launch.dir.c_str()) != 0) _exit(126);
  execv(args[0], args.data());
  _exit(127);
}

// Waits for any of the children; 0 when none ended before the guard ran out.
pid_t WaitAny(std::chrono::steady_clock::time_point deadline, int* status) {
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t pid = waitpid(-1, status, WNOHANG);
    if (pid > 0) return pid;
    if (pid < 0 && errno == ECHILD) return 0;
    struct timespec pause = {0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
  return 0;
}

// What a process says first on fd, up to its first line break or its end.
std::string ReadFirstLine(int fd) {
  std::string said;
  char buffer[16];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) said.append(buffer, static_cast<size_t>(n));
    if (said.find('\n') != std::string::npos) break;
  }
  return said;
}

void KillAll(const std::set<pid_t>& pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// The table of these tests: the mark field, a count that every editor adds
// to, one field per editor that only it writes, and four wide text fields
// written together, so that a record spans a page boundary and a torn write
// would show.
constexpr int kRecords = 160;
constexpr int kEditors = 8;
constexpr int kBodyFields = 4;
constexpr int kBodyWidth = 250;
constexpr int kOwnWidth = 12;
constexpr int kCountWidth = 8;
const std::string kMark = "**********";

bool Marked(int r) { return r % 4 == 1; }
// Some records were deleted before the run; marked ones are counted again.
char OriginalFlag(int r) { return r % 10 == 3 || r == 9 ? '*' : ' '; }

std::string Fill(const std::string& unit) {
  std::string text;
  while (text.size() < kBodyWidth) text += unit;
  text.resize(kBodyWidth);
  return text;
}

std::string OriginalBody(int r, int f) {
  return Fill("orig r" + std::to_string(r) + "f" + std::to_string(f) + "|");
}
std::string EditedBody(int editor, int version, int r, int f) {
  return Fill("e" + std::to_string(editor) + "v" + std::to_string(version) + "r" +
              std::to_string(r) + "f" + std::to_string(f) + "|");
}
std::string OwnValue(int editor, int version) {
  std::string value = "e" + std::to_string(editor) + "v" + std::to_string(version);
  value.resize(kOwnWidth, ' ');
  return value;
}

std::vector<FieldSpec> Fields() {
  std::vector<FieldSpec> fields = {{"MARK", 'C', 10, 0}, {"CNT", 'N', kCountWidth, 0}};
  for (int e = 0; e < kEditors; ++e) fields.push_back({"E" + std::to_string(e), 'C', kOwnWidth, 0});
  for (int f = 1; f <= kBodyFields; ++f) {
    fields.push_back({"B" + std::to_string(f), 'C', kBodyWidth, 0});
  }
  return fields;
}

std::string MarkFieldOf(int r) {
  std::string value = Marked(r) ? kMark : "rec " + std::to_string(r);
  value.resize(10, ' ');
  return value;
}

std::string BuildTable() {
  TableBuilder table(Fields());
  for (int r = 1; r <= kRecords; ++r) {
    std::vector<std::string> values = {MarkFieldOf(r), "       0"};
    for (int e = 0; e < kEditors; ++e) values.push_back("");
    for (int f = 1; f <= kBodyFields; ++f) values.push_back(OriginalBody(r, f));
    table.Record(values, OriginalFlag(r));
  }
  return table.Build();
}

int MarkedCount() {
  int n = 0;
  for (int r = 1; r <= kRecords; ++r) n += Marked(r) ? 1 : 0;
  return n;
}

// The fields of one stored record.
struct RecordView {
  char flag;
  std::string mark;
  std::string count;
  std::vector<std::string> own;   // by editor
  std::vector<std::string> body;  // B1 at [0]
};

RecordView View(const std::string& record) {
  RecordView v;
  v.flag = record[0];
  size_t at = 1;
  auto take = [&](size_t width) {
    std::string field = record.substr(at, width);
    at += width;
    return field;
  };
  v.mark = take(10);
  v.count = take(kCountWidth);
  for (int e = 0; e < kEditors; ++e) v.own.push_back(take(kOwnWidth));
  for (int f = 1; f <= kBodyFields; ++f) v.body.push_back(take(kBodyWidth));
  return v;
}

// The version of the body that B1 shows: {editor, version}, {-1, 0} for the
// original, {-1, -1} for none known.
std::pair<int, int> BodyVersion(const RecordView& v, int r, int versions) {
  if (v.body[0] == OriginalBody(r, 1)) return {-1, 0};
  for (int e = 0; e < kEditors; ++e) {
    for (int k = 1; k <= versions; ++k) {
      if (v.body[0] == EditedBody(e, k, r, 1)) return {e, k};
    }
  }
  return {-1, -1};
}

class StationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    purge_ = BinaryPath("agenda-purge");
    station_ = BinaryPath("station_edit");
    ASSERT_TRUE(Executable(purge_)) << purge_ << " (AGENDA_BIN_DIR names the build's bin/)";
    ASSERT_TRUE(Executable(station_)) << station_;
    original_ = BuildTable();
    table_path_ = dir_.File("agendas.dbf");
    WriteWholeFile(table_path_, original_);
    const TableBuilder shape(Fields());
    header_length_ = shape.header_length();
    record_length_ = shape.record_length();
  }

  std::string RecordBytes(const std::string& file, int r) const {
    return file.substr(header_length_ + static_cast<size_t>(r - 1) * record_length_,
                       record_length_);
  }

  // Checks one finished purge's output: the whole job done and the count of
  // the records that carry the mark.
  void ExpectFullPurge(const std::string& out_path, const std::string& err_path, int status,
                       const std::string& what) const {
    const std::string out = ReadWholeFile(out_path);
    EXPECT_EQ(Describe(status), "exit 0") << what << "\n" << out << ReadWholeFile(err_path);
    EXPECT_NE(out.find("\n" + std::to_string(MarkedCount()) +
                       " records deleted.\n"
                       "These records will be removed with the next pack operation.\n"),
              std::string::npos)
        << what << " printed:\n"
        << out;
    EXPECT_EQ(ReadWholeFile(err_path), "") << what;
  }

  // A station holding the table open (station_edit --hold): it says "held"
  // on from_stdout once it has, and lets go when to_stdin is closed.
  struct Holder {
    pid_t pid = -1;  // -1: not started
    int to_stdin = -1;
    int from_stdout = -1;
  };
  // Starts one, its standard error in err_path; with a barrier (ProcessToStart) it
  // opens the table only when the barrier goes.
  Holder StartHolder(const std::string& err_path, int barrier = -1, int barrier_writer = -1) const {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return {};
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return {};
    }
    const int err = OpenOutput(err_path);
    const pid_t pid = Start({.argv = {station_, "--hold", table_path_},
                             .in = in[0],
                             .out = out[1],
                             .err = err,
                             .barrier = barrier,
                             .barrier_writer = barrier_writer});
    close(in[0]);
    close(out[1]);
    close(err);
    return {pid, in[1], out[0]};
  }

  TempDir dir_;
  std::string purge_;
  std::string station_;
  std::string original_;
  std::string table_path_;
  size_t header_length_ = 0;
  size_t record_length_ = 0;
};

// Eight purges and eight editors at once. Every editor makes kVersions passes
// over all records; each edit adds 1 to the record's count, writes the
// editor's own field and rewrites the four body fields, all in one write
// under the record's lock. Purges keep starting until every editor is done.
//
// Afterwards: no record is torn (its body fields all come from one edit);
// every edit is present, in the records the purges mark too (the count is
// the number of edits made, each editor's own field its last version);
// every mark is present; every purge printed the number of records that
// carry the mark, which is what it found and marked (records already
// deleted count again).
TEST_F(StationsTest, PurgesAndEditorsShareTheTable) {
  constexpr int kPurgers = 8;
  constexpr int kVersions = 4;

  for (int e = 0; e < kEditors; ++e) {
    std::string script;
    for (int v = 1; v <= kVersions; ++v) {
      for (int r = 1; r <= kRecords; ++r) {
        script += std::to_string(r) + "\tCNT+=1\tE" + std::to_string(e) + "=" + OwnValue(e, v);
        for (int f = 1; f <= kBodyFields; ++f) {
          script += "\tB" + std::to_string(f) + "=" + EditedBody(e, v, r, f);
        }
        script += "\n";
      }
    }
    WriteWholeFile(dir_.File("edits" + std::to_string(e)), script);
  }

  int barrier[2];
  ASSERT_EQ(pipe2(barrier, O_CLOEXEC), 0);
  std::set<pid_t> running;
  std::map<pid_t, int> editors;
  struct PurgeRun {
    std::string out, err;
  };
  std::map<pid_t, PurgeRun> purges;
  int purge_runs = 0;

  auto start_purge = [&](int barrier_fd) {
    PurgeRun run{dir_.File("purge" + std::to_string(purge_runs) + ".out"),
                 dir_.File("purge" + std::to_string(purge_runs) + ".err")};
    ++purge_runs;
    int out = OpenOutput(run.out), err = OpenOutput(run.err);
    pid_t pid = Start({.argv = {purge_},
                       .dir = dir_.path(),
                       .out = out,
                       .err = err,
                       .barrier = barrier_fd,
                       .barrier_writer = barrier[1]});
    close(out);
    close(err);
    purges[pid] = run;
    running.insert(pid);
  };
  for (int e = 0; e < kEditors; ++e) {
    const std::string log = dir_.File("editor" + std::to_string(e) + ".err");
    int err = OpenOutput(log);
    pid_t pid = Start({.argv = {station_, table_path_, dir_.File("edits" + std::to_string(e))},
                       .err = err,
                       .barrier = barrier[0],
                       .barrier_writer = barrier[1]});
    close(err);
    editors[pid] = e;
    running.insert(pid);
  }
  for (int p = 0; p < kPurgers; ++p) start_purge(barrier[0]);
  close(barrier[1]);  // all sixteen go
  barrier[1] = -1;

  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  int editors_left = kEditors;
  std::vector<std::pair<int, PurgeRun>> finished_purges;
  while (!running.empty()) {
    int status = 0;
    pid_t pid = WaitAny(deadline, &status);
    if (pid == 0) {
      KillAll(running);
      close(barrier[0]);
      FAIL() << "stations still running after " << kHangGuard.count() << " s";
    }
    running.erase(pid);
    if (editors.count(pid) != 0) {
      const int e = editors[pid];
      EXPECT_EQ(Describe(status), "exit 0")
          << "editor " << e << ": "
          << ReadWholeFile(dir_.File("editor" + std::to_string(e) + ".err"));
      --editors_left;
    } else {
      finished_purges.push_back({status, purges[pid]});
      if (editors_left > 0) start_purge(barrier[0]);
    }
  }
  close(barrier[0]);
  RecordProperty("purge_runs", static_cast<int>(finished_purges.size()));

  EXPECT_GE(finished_purges.size(), static_cast<size_t>(kPurgers));
  for (const auto& [status, run] : finished_purges) {
    ExpectFullPurge(run.out, run.err, status, run.out);
  }

  const std::string table = ReadWholeFile(table_path_);
  ASSERT_EQ(table.size(), original_.size());
  EXPECT_EQ(table.substr(0, header_length_), original_.substr(0, header_length_));
  EXPECT_EQ(table.substr(table.size() - 1), "\x1A");
  const std::string all_edits = std::to_string(kEditors * kVersions);
  for (int r = 1; r <= kRecords; ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    const RecordView v = View(RecordBytes(table, r));
    EXPECT_EQ(v.flag, Marked(r) ? '*' : OriginalFlag(r));
    EXPECT_EQ(v.mark, MarkFieldOf(r));
    const auto [editor, version] = BodyVersion(v, r, kVersions);
    ASSERT_NE(version, -1) << "the body holds no edit: " << v.body[0];
    for (int f = 1; f < kBodyFields; ++f) {
      EXPECT_EQ(v.body[static_cast<size_t>(f)],
                version == 0 ? OriginalBody(r, f + 1) : EditedBody(editor, version, r, f + 1))
          << "torn at B" << f + 1;
    }
    // Every edit is in it, also where purges wrote the mark: each write
    // goes over the record as read under the write's own lock.
    EXPECT_EQ(v.count, std::string(kCountWidth - all_edits.size(), ' ') + all_edits);
    for (int e = 0; e < kEditors; ++e) {
      EXPECT_EQ(v.own[static_cast<size_t>(e)], OwnValue(e, kVersions)) << "editor " << e;
    }
    EXPECT_EQ(version, kVersions) << "the body is not of a last edit";
  }
}

// Stations that open the table at the same moment all get in: each one's
// share test finds locking working and a slot of its own, whatever the
// others do at that moment.
TEST_F(StationsTest, StationsOpeningAtOnceAllGetIn) {
  constexpr int kRounds = 5;
  constexpr int kAtOnce = 32;
  for (int round = 0; round < kRounds; ++round) {
    int barrier[2];
    ASSERT_EQ(pipe2(barrier, O_CLOEXEC), 0);
    std::vector<int> to_stdin, from_stdout;
    std::set<pid_t> running;
    for (int h = 0; h < kAtOnce; ++h) {
      const Holder opener =
          StartHolder(dir_.File("opener" + std::to_string(h) + ".err"), barrier[0], barrier[1]);
      ASSERT_GT(opener.pid, 0);
      running.insert(opener.pid);
      to_stdin.push_back(opener.to_stdin);
      from_stdout.push_back(opener.from_stdout);
    }
    close(barrier[1]);  // all open at once
    close(barrier[0]);
    int refused = 0;
    std::string first_refusal;
    for (int h = 0; h < kAtOnce; ++h) {
      const std::string said = ReadFirstLine(from_stdout[static_cast<size_t>(h)]);
      close(from_stdout[static_cast<size_t>(h)]);
      if (said != "held\n") {
        if (refused++ == 0) {
          first_refusal = ReadWholeFile(dir_.File("opener" + std::to_string(h) + ".err"));
        }
      }
    }
    for (int fd : to_stdin) close(fd);
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!running.empty()) {
      int status = 0;
      pid_t pid = WaitAny(deadline, &status);
      if (pid == 0) {
        KillAll(running);
        FAIL() << "openers did not end";
      }
      running.erase(pid);
    }
    ASSERT_EQ(refused, 0) << "round " << round << ": " << refused << " of " << kAtOnce
                          << " stations could not open the table, the first said: "
                          << first_refusal;
  }
}

// 100 stations hold the table open shared, each with one share slot; the
// 101st open finds no free slot, and the purge reports 540 and touches
// nothing. Once the holders close, the next purge finds a slot again.
TEST_F(StationsTest, HundredStationsHoldTheTableAndTheNextPurgeGets540) {
  constexpr int kHolders = 100;
  std::vector<Holder> holders;
  std::set<pid_t> running;
  for (int h = 0; h < kHolders; ++h) {
    const std::string err_path = dir_.File("holder" + std::to_string(h) + ".err");
    const Holder started = StartHolder(err_path);
    ASSERT_GT(started.pid, 0);
    running.insert(started.pid);
    holders.push_back(started);
    const std::string said = ReadFirstLine(started.from_stdout);
    close(started.from_stdout);
    if (said != "held\n") {
      for (const Holder& holder : holders) close(holder.to_stdin);
      KillAll(running);
      FAIL() << "holder " << h << " did not open the table: " << ReadWholeFile(err_path);
    }
  }

  const std::string out_path = dir_.File("purge101.out");
  const std::string err_path = dir_.File("purge101.err");
  int out = OpenOutput(out_path), err = OpenOutput(err_path);
  pid_t purge = Start({.argv = {purge_}, .dir = dir_.path(), .out = out, .err = err});
  close(out);
  close(err);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  pid_t ended = 0;
  while ((ended = WaitAny(deadline, &status)) != 0 && ended != purge) running.erase(ended);
  if (ended != purge) {
    running.insert(purge);
    for (const Holder& holder : holders) close(holder.to_stdin);
    KillAll(running);
    FAIL() << "the 101st purge did not end";
  }
  // Standard input is not a terminal: the report went to standard error.
  const std::string report = ReadWholeFile(err_path);
  EXPECT_EQ(Describe(status), "exit 1") << ReadWholeFile(out_path) << report;
  EXPECT_NE(report.find("File/record locked"), std::string::npos) << report;
  EXPECT_NE(report.find("540"), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  EXPECT_EQ(ReadWholeFile(out_path).find("records deleted"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(table_path_), original_) << "the refused purge changed the table";

  for (const Holder& holder : holders) close(holder.to_stdin);
  while (!running.empty()) {
    pid_t pid = WaitAny(deadline, &status);
    if (pid == 0) {
      KillAll(running);
      FAIL() << "holders did not end";
    }
    running.erase(pid);
    EXPECT_EQ(Describe(status), "exit 0") << "a holder failed";
  }

  // Every slot is free again.
  out = OpenOutput(out_path);
  err = OpenOutput(err_path);
  purge = Start({.argv = {purge_}, .dir = dir_.path(), .out = out, .err = err});
  close(out);
  close(err);
  ASSERT_EQ(WaitAny(deadline, &status), purge);
  ExpectFullPurge(out_path, err_path, status, "the purge after the holders");
  const std::string table = ReadWholeFile(table_path_);
  ASSERT_EQ(table.size(), original_.size());
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == original_[i]) continue;
    const size_t r = (i - header_length_) / record_length_ + 1;
    ASSERT_TRUE(i >= header_length_ && (i - header_length_) % record_length_ == 0 &&
                Marked(static_cast<int>(r)) && table[i] == '*')
        << "byte " << i << " changed";
  }
  for (int r = 1; r <= kRecords; ++r) {
    if (Marked(r)) {
      EXPECT_EQ(RecordBytes(table, r)[0], '*') << "record " << r;
    }
  }
}

}  // namespace
}  // namespace agenda::testing
