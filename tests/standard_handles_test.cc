// agenda-purge.exe started without some or all of its standard handles, as a
// service, a scheduled task or a GUI program may start it: the run still
// purges its table, no byte of its output lands in the table or its memo
// file, and a stream it lacks counts as one whose lines went nowhere, which
// the other stream says where it can. The command is started through
// start_without_standard_handles, which leaves the handles out.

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

const std::string kOutputClosed =
    "agenda-purge: standard output was closed: its lines went nowhere";
const std::string kErrorClosed = "agenda-purge: standard error was closed: its lines went nowhere";

std::vector<std::string> With(std::vector<std::string> lines, const std::string& more) {
  lines.push_back(more);
  return lines;
}

// Each way of going without standard handles, for a run that marks, for one
// whose open fails with a report (the memo file missing) and for the
// preview: the table keeps every byte but the flags the run marks, the memo
// file every byte, and the directory no other file; what has a place to go
// arrives there, and a missing stream that was written to is said on the
// other one.
TEST(StandardHandlesTest, MissingStandardHandlesNeverReceiveTheTable) {
  struct Run {
    std::string name;
    std::vector<std::string> args;
    bool with_memo_file;
    std::set<int> marked;
    std::vector<std::string> out;
    std::string err;
    int status;
  };
  const std::vector<Run> runs = {
      {"count",
       {},
       true,
       kMarkedMemoTableMarks,
       {BannerLine(), "3 records deleted.",
        "These records will be removed with the next pack operation."},
       "",
       0},
      {"report",
       {},
       false,
       {},
       {BannerLine()},
       Report("File Not Found", 2, "DBFInitAllocDBT") + "\n",
       1},
      {"preview",
       {"--dry-run"},
       true,
       {},
       {BannerLine(), "1   " + kMark + "            one", "3   " + kMark + "            three",
        "5   " + kMark + "            five", "3 records would be deleted; none was marked."},
       "",
       0},
  };
  // What the command goes without: letters of standard input, output and
  // error, or all three with no console either.
  const std::vector<std::string> ways = {"i", "o", "e", "oe", "ioe", "detached"};
  const TableBuilder table = MarkedMemoTable();
  const std::string table_bytes = table.Build();
  const std::string memo_bytes = MemoFileBytes(1);
  for (const Run& run : runs) {
    for (const std::string& missing : ways) {
      SCOPED_TRACE(run.name + ", without " + missing);
      TempDir dir;
      WriteWholeFile(dir.File("agendas.dbf"), table_bytes);
      if (run.with_memo_file) WriteWholeFile(dir.File("agendas.dbt"), memo_bytes);
      Launch launch;
      launch.program = BinaryPath("start_without_standard_handles");
      std::vector<std::string> args = {missing, BinaryPath("agenda-purge")};
      args.insert(args.end(), run.args.begin(), run.args.end());

      CommandResult result = RunCommand(dir.path(), args, launch);

      const bool all = missing == "detached";
      const bool out_missing = all || missing.find('o') != std::string::npos;
      const bool err_missing = all || missing.find('e') != std::string::npos;
      const bool err_lost = err_missing && !run.err.empty();
      EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(table_bytes, table, run.marked));
      if (run.with_memo_file) {
        EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbt")), memo_bytes);
      }
      EXPECT_EQ(Snapshot(dir.path()).size(), run.with_memo_file ? 2u : 1u);
      EXPECT_EQ(result.status, out_missing || err_lost ? 1 : run.status);
      if (out_missing) {
        EXPECT_EQ(result.out, "");
      } else {
        EXPECT_EQ(Lines(result.out), err_lost ? With(run.out, kErrorClosed) : run.out);
      }
      if (err_missing) {
        EXPECT_EQ(result.err, "");
      } else {
        EXPECT_EQ(result.err, out_missing ? run.err + kOutputClosed + "\n" : run.err);
      }
    }
  }
}

}  // namespace
}  // namespace agenda::testing
