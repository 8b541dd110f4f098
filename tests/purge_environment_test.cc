// The built command in a hostile world: closed standard descriptors, output
// that cannot be written, a tight address-space limit, and table names that
// a case-blind lookup finds twice or in a directory it cannot list.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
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
constexpr uid_t kNobody = 65534;

// Three marks among five records, with a memo field and its memo file, so
// that a run opens both files.
TableBuilder MemoTable() {
  return TableBuilder({{"KIND", 'C', 10}, {"NOTE", 'M', 10}, {"SUBJECT", 'C', 12}})
      .Version(0x83)
      .Record({kMark, "          ", "one"})
      .Record({"call", "          ", "two"})
      .Record({kMark, "          ", "three"})
      .Record({"meeting", "          ", "four"})
      .Record({kMark, "          ", "five"});
}
const std::set<int> kMemoTableMarks = {1, 3, 5};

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
  const std::vector<Run> runs = {{"count", true, kMemoTableMarks, ThreeMarked(), "", 0},
                                 {"report",
                                  false,
                                  {},
                                  {BannerLine()},
                                  Report("File Not Found", 2, "DBFInitAllocDBT") + "\n",
                                  1}};
  const TableBuilder table = MemoTable();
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

      EXPECT_EQ(result.status, run.status);
      EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(table_bytes, table, run.marked));
      if (run.with_memo_file) {
        EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbt")), memo_bytes);
      }
      EXPECT_EQ(Lines(result.out), closed.count(1) ? std::vector<std::string>() : run.out);
      EXPECT_EQ(result.err, closed.count(2) ? "" : run.err);
    }
  }
}

// Standard output on a device that takes no byte: the lines never arrive,
// so no run is a success; the marks made stay on disk all the same.
TEST(PurgeEnvironmentTest, OutputThatDoesNotArriveEndsWith1) {
  struct Case {
    std::string name;
    TableBuilder table;
    std::vector<std::string> args;
    std::set<int> marked;
  };
  const std::vector<Case> cases = {
      {"marks", MemoTable(), {}, kMemoTableMarks},
      {"no mark", TableBuilder({{"KIND", 'C', 10}}).Record({"call"}), {}, {}},
      {"version", MemoTable(), {"--version"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string before = c.table.Build();
    WriteWholeFile(dir.File("agendas.dbf"), before);
    WriteWholeFile(dir.File("agendas.dbt"), MemoFileBytes(1));
    Launch launch;
    launch.stdout_path = "/dev/full";

    CommandResult result = RunCommand(dir.path(), c.args, launch);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(before, c.table, c.marked));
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
// mapping (it does not check every one), with nothing printed at all.
bool EndedInTheLoader(const CommandResult& result) {
  if (!result.out.empty()) return false;
  if (result.status == 127) {
    return result.err.find("error while loading shared libraries") != std::string::npos ||
           result.err.rfind("out of memory", 0) == 0;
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
// them and nothing else.
TEST(PurgeEnvironmentTest, EveryAllocationFailureEndsInAMemoryLine) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  constexpr rlim_t kCoarseStep = rlim_t{64} * 1024;
  constexpr rlim_t kPage = 4096;
  constexpr rlim_t kHighest = rlim_t{256} * 1024 * 1024;
  const TableBuilder table = MemoTable();
  const std::string before = table.Build();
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

    CommandResult run = RunCommand(dir.path(), {}, Limited(limit));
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
      EXPECT_EQ(Lines(run.out), ThreeMarked());
      EXPECT_EQ(after, WithFlags(before, table, kMemoTableMarks));
      continue;
    }
    ++memory_failures;
    EXPECT_TRUE(EndsWithMemoryLine(run)) << "out:\n" << run.out << "err:\n" << run.err;
    std::set<int> marked;
    for (int n : kMemoTableMarks) {
      if (after.size() == before.size() && after[RecordOffset(table, n)] == '*') marked.insert(n);
    }
    EXPECT_EQ(after, WithFlags(before, table, marked));
  }
  EXPECT_TRUE(succeeded) << "no run succeeded up to " << kHighest << " bytes";
  EXPECT_GT(memory_failures, 0) << "no limit made memory short past the loader";
  RecordProperty("limits_below_the_loader", loader_failures);
  RecordProperty("limits_with_a_memory_line", memory_failures);
}

// The table's name resolves once, ignoring case, to one file that both the
// existence test and the open use; where it matches two, the run refuses
// and touches none. As another user, in a directory that user may search but
// not list, an exact name is found all the same.
TEST(PurgeEnvironmentTest, OneNameIsOneFile) {
  const TableBuilder plain = TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 10}})
                                 .Record({kMark, "a"})
                                 .Record({"call", "b"});
  const TableBuilder memo = MemoTable();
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
    // The other user runs a copy of the command that it may reach: the build
    // tree may lie below a directory only its owner can enter.
    TempDir bin_dir;
    if (c.as_nobody) {
      launch.program = bin_dir.File("agenda-purge");
      WriteWholeFile(launch.program, ReadWholeFile(BinaryPath("agenda-purge")));
      ASSERT_EQ(chmod(launch.program.c_str(), 0755), 0);
      ASSERT_EQ(chmod(bin_dir.path().c_str(), 0755), 0);
      ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
      launch.in_child = [] { return setgid(kNobody) == 0 && setuid(kNobody) == 0; };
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
