// The built command in a hostile world: closed standard descriptors, output
// that cannot be written, a tight address-space limit, and table names that
// a case-blind lookup finds twice or in a directory it cannot list.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

const std::string kMark = "**********";
const std::string kPackNote = "These records will be removed with the next pack operation.";
const std::string kNotEnoughMemory = "Not enough memory";

// What standard error says when the lines of standard output went nowhere.
const std::string kOutputClosed =
    "agenda-purge: standard output was closed: its lines went nowhere\n";
// And what standard output says when those of standard error did.
const std::string kErrorClosed = "agenda-purge: standard error was closed: its lines went nowhere";
std::string WriteErrorLine(int error_number) {
  return "agenda-purge: write error on standard output: " +
         std::string(std::strerror(error_number)) + "\n";
}

// The lines a run that marked three records prints.
std::vector<std::string> ThreeMarked() { return {BannerLine(), "3 records deleted.", kPackNote}; }

std::string DescriptorNames(const std::set<int>& closed) {
  std::string names = "closed:";
  for (int fd : closed) names += " " + std::to_string(fd);
  return names;
}

// Every combination of closed standard descriptors, for a run that prints a
// count and for one that reports a failed open (the memo file missing): no
// file of the table lands on a closed descriptor, so the table and the memo
// file keep every byte but the marked flags, and what still has a place to
// go arrives there.
TEST(PurgeEnvironmentTest, ClosedStandardDescriptorsNeverReceiveTheTable) {
  struct Run {
    std::string name;
    bool with_memo_file;
    std::set<int> marked;
    std::vector<std::string> out;
    std::string err;
    int status;
  };
  const std::vector<Run> runs = {{"count", true, kMarkedMemoTableMarks, ThreeMarked(), "", 0},
                                 {"report",
                                  false,
                                  {},
                                  {BannerLine()},
                                  Report("File Not Found", 2, "DBFInitAllocDBT") + "\n",
                                  1}};
  const TableBuilder table = MarkedMemoTable();
  const std::string table_bytes = table.Build();
  const std::string memo_bytes = MemoFileBytes(1);
  for (const Run& run : runs) {
    for (int mask = 0; mask < 8; ++mask) {
      std::set<int> closed;
      for (int fd = 0; fd < 3; ++fd) {
        if ((mask & (1 << fd)) != 0) closed.insert(fd);
      }
      SCOPED_TRACE(run.name + ", " + DescriptorNames(closed));
      TempDir dir;
      WriteWholeFile(dir.File("agendas.dbf"), table_bytes);
      if (run.with_memo_file) WriteWholeFile(dir.File("agendas.dbt"), memo_bytes);
      Launch launch;
      launch.closed = closed;

      CommandResult result = RunCommand(dir.path(), {}, launch);

      // Lines written to the null device that stands in for a closed
      // standard output or error went nowhere: the run fails, and the other
      // stream says so where it can.
      const bool out_closed = closed.count(1) != 0;
      EXPECT_EQ(result.status, out_closed ? 1 : run.status);
      EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(table_bytes, table, run.marked));
      if (run.with_memo_file) {
        EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbt")), memo_bytes);
      }
      std::vector<std::string> out = run.out;
      if (closed.count(2) != 0 && !run.err.empty()) out.push_back(kErrorClosed);
      EXPECT_EQ(Lines(result.out), out_closed ? std::vector<std::string>() : out);
      EXPECT_EQ(result.err, closed.count(2) ? "" : out_closed ? run.err + kOutputClosed : run.err);
    }
  }
}

// Standard output on a device that takes no byte, or closed: the lines never
// arrive, so no run, preview or option is a success, and standard error says
// why; the marks made stay on disk all the same. A closed standard error
// that nothing was written to costs nothing.
TEST(PurgeEnvironmentTest, OutputThatDoesNotArriveEndsWith1SayingWhy) {
  struct Case {
    std::string name;
    TableBuilder table;
    std::vector<std::string> args;
    std::set<int> marked;
    std::string stdout_path;  // empty: standard output closed
    std::set<int> closed;
    std::string err;
    int status;
  };
  const TableBuilder no_mark = TableBuilder({{"KIND", 'C', 10}}).Record({"call"});
  const std::string full = WriteErrorLine(ENOSPC);
  const std::vector<Case> cases = {
      {"full: marks", MarkedMemoTable(), {}, kMarkedMemoTableMarks, "/dev/full", {}, full, 1},
      {"full: no mark", no_mark, {}, {}, "/dev/full", {}, full, 1},
      {"full: preview", MarkedMemoTable(), {"-n"}, {}, "/dev/full", {}, full, 1},
      {"full: version", MarkedMemoTable(), {"--version"}, {}, "/dev/full", {}, full, 1},
      {"full: help", MarkedMemoTable(), {"--help"}, {}, "/dev/full", {}, full, 1},
      {"closed: marks", MarkedMemoTable(), {}, kMarkedMemoTableMarks, "", {1}, kOutputClosed, 1},
      {"closed: no mark", no_mark, {}, {}, "", {1}, kOutputClosed, 1},
      {"closed: preview", MarkedMemoTable(), {"-n"}, {}, "", {1}, kOutputClosed, 1},
      {"closed: version", MarkedMemoTable(), {"--version"}, {}, "", {1}, kOutputClosed, 1},
      {"closed: help", MarkedMemoTable(), {"--help"}, {}, "", {1}, kOutputClosed, 1},
      {"full, standard error closed",
       MarkedMemoTable(),
       {},
       kMarkedMemoTableMarks,
       "/dev/full",
       {2},
       "",
       1},
      {"standard error closed", MarkedMemoTable(), {}, kMarkedMemoTableMarks, "", {2}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string before = c.table.Build();
    WriteWholeFile(dir.File("agendas.dbf"), before);
    WriteWholeFile(dir.File("agendas.dbt"), MemoFileBytes(1));
    Launch launch;
    launch.stdout_path = c.stdout_path;
    launch.closed = c.closed;

    CommandResult result = RunCommand(dir.path(), c.args, launch);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(before, c.table, c.marked));
  }
}

// A launch under a file size limit of limit bytes (ulimit -f), with
// standard output (and standard error, when both) appended to log.
Launch FileSizeLimited(rlim_t limit, const std::string& log, bool both) {
  Launch launch;
  launch.in_child = [limit, log, both] {
    if (!log.empty()) {
      const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || (both && dup2(fd, STDERR_FILENO) < 0)) {
        return false;
      }
      close(fd);
    }
    struct rlimit rl = {limit, limit};
    return setrlimit(RLIMIT_FSIZE, &rl) == 0;
  };
  return launch;
}

// A file size limit costs only the writes it refuses. A mark past it is a
// refused write like one on a full disk (the report, the record named last,
// exit 1), and the marks before and after it are made; a log already past
// the limit refuses every line, and standard error says so where it can be
// written. Nothing ends by SIGXFSZ.
TEST(PurgeEnvironmentTest, AFileSizeLimitCostsOnlyTheWritesItRefuses) {
  constexpr rlim_t kLimit = rlim_t{8} * 1024;
  // Records of 1,000 bytes: record 9 and those after it lie past 8 KiB.
  const TableBuilder table =
      TableBuilder(
          {{"KIND", 'C', 10}, {"A", 'C', 250}, {"B", 'C', 250}, {"C", 'C', 250}, {"D", 'C', 239}})
          .Record({kMark, "one"})
          .Record({"call", "two"})
          .Record({kMark, "three"})
          .Record({"call", "four"})
          .Record({"call", "five"})
          .Record({"call", "six"})
          .Record({"call", "seven"})
          .Record({"call", "eight"})
          .Record({"call", "nine"})
          .Record({kMark, "ten"});
  ASSERT_GT(RecordOffset(table, 10), kLimit);
  ASSERT_LT(RecordOffset(table, 3) + table.record_length(), kLimit);
  const std::string past_the_limit(kLimit + 100, 'x');
  // A small table, wholly within the limit, marked whole.
  const TableBuilder small =
      TableBuilder({{"KIND", 'C', 10}}).Record({kMark}).Record({"call"}).Record({kMark});
  struct Case {
    std::string name;
    const TableBuilder& table;
    std::set<int> marked;
    std::string log;  // standard output's file, when it is one already past the limit
    bool both;        // standard error into the same log
    std::vector<std::string> out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a mark past the limit",
       table,
       {1, 3},
       "",
       false,
       {BannerLine(), "2 records deleted.", kPackNote,
        "Not done: record 10 not marked (Disk Write Error)."},
       Report("Disk Write Error", 101, "DeleteRecord", 10) + "\n"},
      {"a log past the limit", small, {1, 3}, past_the_limit, false, {}, WriteErrorLine(EFBIG)},
      {"a log past the limit, standard error too", small, {1, 3}, past_the_limit, true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string bytes = c.table.Build();
    WriteWholeFile(dir.File("agendas.dbf"), bytes);
    const std::string log = c.log.empty() ? "" : dir.File("agenda.log");
    if (!log.empty()) WriteWholeFile(log, c.log);

    CommandResult result = RunCommand(dir.path(), {}, FileSizeLimited(kLimit, log, c.both));

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Lines(result.out), c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(bytes, c.table, c.marked));
    if (!log.empty()) {
      EXPECT_EQ(ReadWholeFile(log), c.log);
    }
  }
}

// Standard error that loses its lines (a device that takes no byte, closed,
// a log past a file size limit), for the run and the preview, over each kind
// of line the command writes there: a failed open's report, the line of a
// long wait (its record let go after it, so the run is otherwise whole), and
// the usage error. Where a line was lost, standard output says why, once and
// last, and the run ends with 1 (a usage error keeps its 2); a run that wrote
// nothing on standard error lost nothing. Standard error in a file shows
// what the others lost.
TEST(PurgeEnvironmentTest, LinesLostOnStandardErrorAreSaidOnStandardOutput) {
  constexpr rlim_t kLimit = rlim_t{8} * 1024;
  const std::string past_the_limit(kLimit + 100, 'x');
  struct Stream {
    std::string name;
    std::string lost;  // what standard output says; empty: nothing was lost
  };
  const std::vector<Stream> streams = {
      {"2>/dev/full",
       "agenda-purge: write error on standard error: " + std::string(std::strerror(ENOSPC))},
      {"2>&-", kErrorClosed},
      {"2>>log past the file size limit",
       "agenda-purge: write error on standard error: " + std::string(std::strerror(EFBIG))},
      {"2>file", ""},
  };
  const TableBuilder plain = TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 10}})
                                 .Record({kMark, "one"})
                                 .Record({"call", "two"})
                                 .Record({kMark, "three"});
  const std::vector<std::string> run_lines = {BannerLine(), "2 records deleted.", kPackNote};
  const std::vector<std::string> preview_lines = {BannerLine(), "1   " + kMark + " one",
                                                  "3   " + kMark + " three",
                                                  "2 records would be deleted; none was marked."};
  struct Run {
    std::string name;
    bool with_memo_file;
    bool held;  // record 2 held until the wait's line is out, then let go
    std::vector<std::string> args;
    std::vector<std::string> out;  // of the run; of the preview, preview_out
    std::vector<std::string> preview_out;
    std::string err;  // what standard error is given
    int status;
  };
  const std::vector<Run> runs = {
      {"a report",
       false,
       false,
       {},
       {BannerLine()},
       {BannerLine()},
       Report("File Not Found", 2, "DBFInitAllocDBT") + "\n",
       1},
      {"a long wait",
       true,
       true,
       {},
       run_lines,
       preview_lines,
       "agenda-purge: waiting at record 2 for 100 ms now: another program holds it.\n",
       0},
      {"a usage error",
       true,
       false,
       {"--frobnicate"},
       {},
       {},
       "agenda-purge: unknown argument '--frobnicate'\n"
       "Usage: agenda-purge [-n | --dry-run] [--wait-limit=SECONDS] [--]\n"
       "       agenda-purge -h | --help | --version\n",
       2},
      {"nothing on standard error", true, false, {}, run_lines, preview_lines, "", 0},
  };
  for (const Stream& stream : streams) {
    for (const Run& run : runs) {
      for (const bool preview : {false, true}) {
        SCOPED_TRACE(stream.name + ", " + run.name + (preview ? ", preview" : ", run"));
        TempDir dir;
        const TableBuilder& table = run.with_memo_file ? plain : MarkedMemoTable();
        const std::string bytes = table.Build();
        WriteWholeFile(dir.File("agendas.dbf"), bytes);
        const std::string log = dir.File("agenda.log");
        WriteWholeFile(log, past_the_limit);
        std::vector<std::string> args = run.args;
        if (preview) args.insert(args.begin(), "-n");
        Launch launch;
        if (stream.name == "2>&-") launch.closed = {2};
        const std::string err_path = stream.name == "2>/dev/full" ? "/dev/full"
                                     : stream.name == "2>file"    ? ""
                                                                  : log;
        const bool limited = err_path == log;
        launch.in_child = [err_path, limited] {
          setenv("AGENDA_PURGE_WAIT_NOTICE_MS", "100", 1);
          if (!err_path.empty()) {
            const int fd = open(err_path.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return false;
            close(fd);
          }
          struct rlimit rl = {kLimit, kLimit};
          return !limited || setrlimit(RLIMIT_FSIZE, &rl) == 0;
        };
        const int station = open(dir.File("agendas.dbf").c_str(), O_RDWR);
        ASSERT_GE(station, 0);
        const uint32_t held_at = RecordOffset(table, 2);
        if (run.held) {
          ASSERT_TRUE(LockBytes(station, held_at, table.record_length(), F_WRLCK));
        }

        StartedCommand command = StartCommand(dir.path(), args, launch);
        if (run.held) {
          // Let go well after the wait's line, a tenth of a second into it.
          EXPECT_TRUE(
              WaitUntil([&] { return HasBlockedLockWaiter(dir.File("agendas.dbf"), held_at); }));
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          EXPECT_TRUE(LockBytes(station, held_at, table.record_length(), F_UNLCK));
        }
        CommandResult result = FinishCommand(command);
        close(station);

        const bool lost = !stream.lost.empty() && !run.err.empty();
        std::vector<std::string> out = preview ? run.preview_out : run.out;
        if (lost) out.push_back(stream.lost);
        EXPECT_EQ(Lines(result.out), out);
        const int failed = run.status == 0 ? 1 : run.status;
        EXPECT_EQ(result.status, lost ? failed : run.status);
        EXPECT_EQ(result.err, stream.name == "2>file" ? run.err : "");
        EXPECT_EQ(ReadWholeFile(log), past_the_limit);
        EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")),
                  preview || run.status != 0 ? bytes : WithFlags(bytes, table, {1, 3}));
      }
    }
  }
}

// Standard output or standard error that goes into the table or its memo
// file, found by the name as the table's lookup finds it (ignoring case),
// through any redirection: nothing is written there and nothing is done, and
// the other stream says why; where both go into them, nothing can be said.
// The run and the preview alike leave every file as it was.
TEST(PurgeEnvironmentTest, NoLineLandsInTheTableOrItsMemoFile) {
  struct Case {
    std::string name;
    std::string out_file;  // the file descriptor 1 is opened on; empty: the kept output
    bool out_append;       // >> rather than 1<>
    std::string err_file;  // the same for descriptor 2, always appended
    std::string out;
    std::string err;
  };
  const std::string into_table =
      "goes into AGENDAS.DBF, the table itself; nothing was written there, and nothing was "
      "done.\n";
  const std::string into_memo =
      "goes into AGENDAS.DBT, the table's memo file; nothing was written there, and nothing was "
      "done.\n";
  const std::string out_refused = "agenda-purge: standard output " + into_table;
  const std::vector<Case> cases = {
      {"1<>table", "Agendas.Dbf", false, "", "", out_refused},
      {">>table", "Agendas.Dbf", true, "", "", out_refused},
      {"2>>table", "", false, "Agendas.Dbf", "agenda-purge: standard error " + into_table, ""},
      {">>memo file", "agendas.dbt", true, "", "", "agenda-purge: standard output " + into_memo},
      {"2>>memo file", "", false, "agendas.dbt", "agenda-purge: standard error " + into_memo, ""},
      {"1<>table 2>>memo file", "Agendas.Dbf", false, "agendas.dbt", "", ""},
      {"1<>table 2>>table", "Agendas.Dbf", false, "Agendas.Dbf", "", ""},
  };
  const TableBuilder table = MarkedMemoTable();
  for (const Case& c : cases) {
    for (const bool preview : {false, true}) {
      SCOPED_TRACE(c.name + (preview ? ", preview" : ", run"));
      TempDir dir;
      WriteWholeFile(dir.File("Agendas.Dbf"), table.Build());
      WriteWholeFile(dir.File("agendas.dbt"), MemoFileBytes(1));
      SetOldTimestamp(dir.File("Agendas.Dbf"));
      SetOldTimestamp(dir.File("agendas.dbt"));
      const DirectorySnapshot untouched = Snapshot(dir.path());
      Launch launch;
      const std::string out_path = c.out_file.empty() ? "" : dir.File(c.out_file);
      const std::string err_path = c.err_file.empty() ? "" : dir.File(c.err_file);
      const bool out_append = c.out_append;
      launch.in_child = [out_path, out_append, err_path] {
        const auto onto = [](const std::string& path, int flags, int fd) {
          const int opened = open(path.c_str(), flags);
          if (opened < 0 || dup2(opened, fd) < 0) return false;
          close(opened);
          return true;
        };
        return (out_path.empty() ||
                onto(out_path, out_append ? O_WRONLY | O_APPEND : O_RDWR, STDOUT_FILENO)) &&
               (err_path.empty() || onto(err_path, O_WRONLY | O_APPEND, STDERR_FILENO));
      };

      CommandResult result =
          RunCommand(dir.path(),
                     preview ? std::vector<std::string>{"-n"} : std::vector<std::string>{}, launch);

      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(Snapshot(dir.path()), untouched);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A launch under an address-space limit of limit bytes.
Launch Limited(rlim_t limit) {
  Launch launch;
  launch.in_child = [limit] {
    struct rlimit rl = {limit, limit};
    return setrlimit(RLIMIT_AS, &rl) == 0;
  };
  return launch;
}

// Whether out or err ends with a line that says memory was short: the
// program's own line, the error object's, or a report of code 514.
bool EndsWithMemoryLine(const CommandResult& result) {
  std::vector<std::string> out = Lines(result.out);
  std::vector<std::string> err = Lines(result.err);
  if (!out.empty() && (out.back() == kNotEnoughMemory ||
                       out.back() == "Memory Allocation Error Opening Error Object...")) {
    return true;
  }
  return !err.empty() && err.back().rfind("Memory Allocation Error", 0) == 0 &&
         err.back().find("Error: 514") != std::string::npos;
}

// Whether a run ended in the dynamic loader, before any code of ours: the
// loader's own exit code 127 with its message, or its crash on a failed
// mapping (it does not check every one), with nothing printed at all. A
// newer loader (glibc 2.41) maps the libraries within a limit that leaves
// no room for the first thread's TLS, and says so.
bool EndedInTheLoader(const CommandResult& result) {
  if (!result.out.empty()) return false;
  if (result.status == 127) {
    return result.err.find("error while loading shared libraries") != std::string::npos ||
           result.err.rfind("out of memory", 0) == 0 ||
           result.err.rfind("cannot allocate TLS data structures for initial thread", 0) == 0;
  }
  return result.status == -SIGSEGV && result.err.empty();
}

// The address-space limit raised step by step from 1 MiB until a run does
// the whole job: 64 KiB at a time until the program gets beyond its loader,
// then again from 64 KiB lower, one page at a time. Below some limit the
// loader cannot map the program's libraries and the process ends before any
// code of ours runs; there the table must be untouched. From the first run
// that printed a line of ours on, each ends by itself with 0, or with 1 and a
// memory line, never by a signal, and the table holds every mark or some of
// them and nothing else. The same for the preview, which never changes a
// byte.
void SweepAddressSpaceLimits(bool preview);
TEST(PurgeEnvironmentTest, EveryAllocationFailureEndsInAMemoryLine) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  for (const bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "preview" : "run");
    SweepAddressSpaceLimits(preview);
  }
}

void SweepAddressSpaceLimits(bool preview) {
  constexpr rlim_t kCoarseStep = rlim_t{64} * 1024;
  constexpr rlim_t kPage = 4096;
  constexpr rlim_t kHighest = rlim_t{256} * 1024 * 1024;
  const TableBuilder table = MarkedMemoTable();
  const std::string before = table.Build();
  const std::vector<std::string> args =
      preview ? std::vector<std::string>{"-n"} : std::vector<std::string>();
  const std::vector<std::string> done =
      preview ? std::vector<std::string>{BannerLine(), "1   **********            one",
                                         "3   **********            three",
                                         "5   **********            five",
                                         "3 records would be deleted; none was marked."}
              : ThreeMarked();
  int loader_failures = 0;
  int memory_failures = 0;
  bool succeeded = false;
  bool past_the_loader = false;
  rlim_t step = kCoarseStep;
  for (rlim_t limit = rlim_t{1024} * 1024; limit <= kHighest && !succeeded; limit += step) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    TempDir dir;
    WriteWholeFile(dir.File("agendas.dbf"), before);
    WriteWholeFile(dir.File("agendas.dbt"), MemoFileBytes(1));

    CommandResult run = RunCommand(dir.path(), args, Limited(limit));
    const std::string after = ReadWholeFile(dir.File("agendas.dbf"));

    if (!past_the_loader && EndedInTheLoader(run)) {
      ++loader_failures;
      EXPECT_EQ(after, before);
      continue;
    }
    if (step == kCoarseStep) {  // the first run past the loader: back, and finely
      step = kPage;
      limit = limit - kCoarseStep - kPage;
      continue;
    }
    past_the_loader = true;
    ASSERT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << "\nout:\n"
                                                    << run.out << "err:\n"
                                                    << run.err;
    if (run.status == 0) {
      succeeded = true;
      EXPECT_EQ(Lines(run.out), done);
      EXPECT_EQ(after, preview ? before : WithFlags(before, table, kMarkedMemoTableMarks));
      continue;
    }
    ++memory_failures;
    EXPECT_TRUE(EndsWithMemoryLine(run)) << "out:\n" << run.out << "err:\n" << run.err;
    std::set<int> marked;
    for (int n : preview ? std::set<int>() : kMarkedMemoTableMarks) {
      if (after.size() == before.size() && after[RecordOffset(table, n)] == '*') marked.insert(n);
    }
    EXPECT_EQ(after, WithFlags(before, table, marked));
  }
  EXPECT_TRUE(succeeded) << "no run succeeded up to " << kHighest << " bytes";
  EXPECT_GT(memory_failures, 0) << "no limit made memory short past the loader";
  const std::string kind = preview ? "preview_" : "";
  ::testing::Test::RecordProperty(kind + "limits_below_the_loader", loader_failures);
  ::testing::Test::RecordProperty(kind + "limits_with_a_memory_line", memory_failures);
}

// The table's name resolves once, ignoring case, to one file that both the
// existence test and the open use; where it matches two, the run refuses
// and touches none. As another user, in a directory that user may search but
// not list, an exact name is found all the same.
TEST(PurgeEnvironmentTest, OneNameIsOneFile) {
  const TableBuilder plain = TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 10}})
                                 .Record({kMark, "a"})
                                 .Record({"call", "b"});
  const TableBuilder memo = MarkedMemoTable();
  const std::string ambiguous =
      "AGENDAS.DBF matches more than one file: \"AGENDAS.DBF\" \"agendas.dbf\"; none was touched.";
  const std::vector<std::string> one_marked = {
      BannerLine(), "1 records deleted.",
      "This record will be removed with the next pack operation."};
  struct Case {
    std::string name;
    const TableBuilder& table;
    std::vector<std::string> files;  // a copy of the table, or of a memo file (.dbt)
    bool as_nobody;                  // in a directory of mode 0711
    std::vector<std::string> out;
    std::string err;
    std::string purged;  // the file that gets the mark; empty: none
  };
  const std::vector<Case> cases = {
      {"both names",
       plain,
       {"agendas.dbf", "AGENDAS.DBF"},
       false,
       {BannerLine(), ambiguous},
       "",
       ""},
      {"upper case only", plain, {"AGENDAS.DBF"}, false, one_marked, "", "AGENDAS.DBF"},
      {"lower case only", plain, {"agendas.dbf"}, false, one_marked, "", "agendas.dbf"},
      {"mixed case only", plain, {"Agendas.Dbf"}, false, one_marked, "", "Agendas.Dbf"},
      {"two memo files",
       memo,
       {"agendas.dbf", "agendas.dbt", "AGENDAS.DBT"},
       false,
       {BannerLine()},
       Report("File Access Denied", 5, "DBFInitAllocDBT") + "\n",
       ""},
      {"unlisted directory", plain, {"agendas.dbf"}, true, one_marked, "", "agendas.dbf"},
      {"unlisted directory, both names",
       plain,
       {"agendas.dbf", "AGENDAS.DBF"},
       true,
       {BannerLine(), ambiguous},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && geteuid() != 0) {
      std::printf("skipped \"%s\": needs root, to run the command as another user\n",
                  c.name.c_str());
      continue;
    }
    TempDir dir;
    const std::string table_bytes = c.table.Build();
    for (const std::string& file : c.files) {
      const std::string extension = file.substr(file.size() - 4);
      const bool is_memo = extension == ".dbt" || extension == ".DBT";
      WriteWholeFile(dir.File(file), is_memo ? MemoFileBytes(1) : table_bytes);
      ASSERT_EQ(chmod(dir.File(file).c_str(), 0666), 0);
    }
    Launch launch;
    TempDir bin_dir;
    if (c.as_nobody) {
      ASSERT_TRUE(LaunchAsNobody(bin_dir, dir.path(), &launch));
    }
    const DirectorySnapshot before = Snapshot(dir.path());

    CommandResult result = RunCommand(dir.path(), {}, launch);

    EXPECT_EQ(Lines(result.out), c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.purged.empty() ? 1 : 0);
    if (c.purged.empty()) {
      EXPECT_EQ(Snapshot(dir.path()), before);
      continue;
    }
    for (const std::string& file : c.files) {
      EXPECT_EQ(ReadWholeFile(dir.File(file)),
                file == c.purged ? WithFlags(table_bytes, c.table, {1}) : table_bytes)
          << file;
    }
  }
}

}  // namespace
}  // namespace agenda::testing
