// agenda-recall as its users meet it: the built executable (agenda-recall.exe
// under Wine in the windows build) run on a table in a temporary directory,
// for a table of record lists, with the output, the exit code and every byte
// of the table checked: only the flag bytes of the records recalled change.

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

// Six records; 2, 4 and 5 deleted.
const std::set<int> kDeleted = {2, 4, 5};
TableBuilder SixRecords() {
  TableBuilder table = AgendaTable();
  for (int n = 1; n <= 6; ++n) {
    table.Record({"call", "entry " + std::to_string(n)}, kDeleted.count(n) != 0 ? '*' : ' ');
  }
  return table;
}

// The line that lists record n of SixRecords with its flag as it stands.
std::string Listed(int n, char flag) {
  return std::to_string(n) + " " + flag + " call       entry " + std::to_string(n);
}

// agenda-recall's banner: the purge's, with the recall's name.
std::string RecallBanner() {
  const std::string purge = BannerLine();
  return "agenda-recall" + purge.substr(purge.find(' '));
}

// bytes of a table built by table with the flag of each record in live
// blank.
std::string WithLive(std::string bytes, const TableBuilder& table, const std::set<int>& live) {
  for (int n : live) bytes.at(RecordOffset(table, n)) = ' ';
  return bytes;
}

struct RecallCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::set<int> recalled;          // the records whose flag is blank afterwards
  std::vector<std::string> lines;  // after the banner; none for a usage error
  std::string usage_problem;       // the first line on standard error of a usage error
};

void PrintTo(const RecallCase& c, std::ostream* os) { *os << c.name; }

const std::string kNoneRecalled = "0 records recalled.";

std::vector<RecallCase> RecallCases() {
  return {
      {"one marked", {"2"}, 0, {2}, {Listed(2, ' '), "1 records recalled."}, ""},
      {"not marked", {"1"}, 1, {}, {kNoneRecalled, "Not done: record 1 not deleted."}, ""},
      {"out of range", {"7"}, 1, {}, {kNoneRecalled, "Not done: record 7 out of range."}, ""},
      {"every marked one, a range and a number out of order",
       {"4-5", "2"},
       0,
       {2, 4, 5},
       {Listed(2, ' '), Listed(4, ' '), Listed(5, ' '), "3 records recalled."},
       ""},
      {"a range over live, marked and missing records",
       {"3-8"},
       1,
       {4, 5},
       {Listed(4, ' '), Listed(5, ' '), "2 records recalled.",
        "Not done: record 3 not deleted; record 6 not deleted; record 7 out of range; record 8 "
        "out of range."},
       ""},
      {"duplicates are recalled once",
       {"2", "2", "1-2"},
       1,
       {2},
       {Listed(2, ' '), "1 records recalled.", "Not done: record 1 not deleted."},
       ""},
      {"a long range: ten named, then how many more",
       {"5", "7-2000000000"},
       1,
       {5},
       {Listed(5, ' '), "1 records recalled.",
        "Not done: record 7 out of range; record 8 out of range; record 9 out of range; record "
        "10 out of range; record 11 out of range; record 12 out of range; record 13 out of "
        "range; record 14 out of range; record 15 out of range; record 16 out of range; and "
        "1999999984 more."},
       ""},
      {"the preview lists, and writes nothing",
       {"--dry-run", "1-2", "4"},
       1,
       {},
       {Listed(2, '*'), Listed(4, '*'), "2 records would be recalled; none was changed.",
        "Not done: record 1 not deleted."},
       ""},
      {"the preview of marked records only",
       {"-n", "5"},
       0,
       {},
       {Listed(5, '*'), "1 records would be recalled; none was changed."},
       ""},
      {"-- before the records",
       {"--wait-limit=3", "--", "4"},
       0,
       {4},
       {Listed(4, ' '), "1 records recalled."},
       ""},
      {"record 0", {"0"}, 2, {}, {}, "agenda-recall: records count from 1: '0'"},
      {"4x", {"4x"}, 2, {}, {}, "agenda-recall: not a record number or a range A-B: '4x'"},
      {"a range backwards",
       {"5-3"},
       2,
       {},
       {},
       "agenda-recall: a range runs upwards, A-B with A at most B: '5-3'"},
      {"a good record before a bad one",
       {"2", "4x"},
       2,
       {},
       {},
       "agenda-recall: not a record number or a range A-B: '4x'"},
      {"no record", {}, 2, {}, {}, "agenda-recall: no record given"},
      {"only the preview", {"-n"}, 2, {}, {}, "agenda-recall: no record given"},
      {"a negative number", {"-2"}, 2, {}, {}, "agenda-recall: unknown argument '-2'"},
  };
}

class RecallCommandTest : public ::testing::TestWithParam<RecallCase> {};

TEST_P(RecallCommandTest, ClearsOnlyTheFlagsOfTheMarkedRecordsNamed) {
  const RecallCase& c = GetParam();
  TempDir dir;
  const TableBuilder table = SixRecords();
  table.WriteTo(dir.File("agendas.dbf"));
  const std::string before = ReadWholeFile(dir.File("agendas.dbf"));
  Launch launch;
  launch.program = BinaryPath("agenda-recall");
  const CommandResult result = RunCommand(dir.path(), c.args, launch);
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithLive(before, table, c.recalled));
  if (c.status == 2) {
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> err = Lines(result.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], c.usage_problem);
    return;
  }
  std::vector<std::string> expected = {RecallBanner()};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(Lines(result.out), expected);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(RecordLists, RecallCommandTest, ::testing::ValuesIn(RecallCases()));

// The header counts more records than the file holds: a record the file
// ends before is not recalled; two of them in a row say the end is real, and
// the rest are named as lying beyond it (or out of range past the count),
// without a read each.
TEST(RecallCommandBeyondTheFileTest, RecordsTheFileEndsBeforeAreNamedNotRecalled) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  // The header counts 10: numbers two digits wide.
  const Case cases[] = {
      {{"2", "4"},
       {" " + Listed(2, ' '), "1 records recalled.",
        "Not done: record 4 not recalled (Disk Read Error)."}},
      {{"2", "4", "6-8", "12"},
       {" " + Listed(2, ' '), "1 records recalled.",
        "Not done: record 4 lies beyond the end of the file; record 6 lies beyond the end of the "
        "file; record 7 lies beyond the end of the file; record 8 lies beyond the end of the "
        "file; record 12 out of range."}},
      {{"-n", "4-2000000000"},
       {"0 records would be recalled; none was changed.",
        "Not done: record 4 lies beyond the end of the file; record 5 lies beyond the end of "
        "the file; record 6 lies beyond the end of the file; record 7 lies beyond the end of "
        "the file; record 8 lies beyond the end of the file; record 9 lies beyond the end of "
        "the file; record 10 lies beyond the end of the file; record 11 out of range; record 12 "
        "out of range; record 13 out of range; and 1999999987 more."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    // Three records in the file, ten in the header.
    TableBuilder table = AgendaTable();
    for (int n = 1; n <= 3; ++n) table.Record({"call", "entry " + std::to_string(n)}, '*');
    table.HeaderRecordCount(10).NoEndMark();
    table.WriteTo(dir.File("agendas.dbf"));
    const std::string before = ReadWholeFile(dir.File("agendas.dbf"));
    Launch launch;
    launch.program = BinaryPath("agenda-recall");
    const CommandResult result = RunCommand(dir.path(), c.args, launch);
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> expected = {RecallBanner()};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Lines(result.out), expected);
    EXPECT_EQ(result.err, "");
    const bool preview = c.args[0] == "-n";
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")),
              preview ? before : WithLive(before, table, {2}));
  }
}

TEST(RecallCommandOptionsTest, HelpAndVersionTouchNothing) {
  TempDir dir;
  SixRecords().WriteTo(dir.File("agendas.dbf"));
  const std::string before = ReadWholeFile(dir.File("agendas.dbf"));
  Launch launch;
  launch.program = BinaryPath("agenda-recall");
  const CommandResult help = RunCommand(dir.path(), {"--help"}, launch);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(Lines(help.out).at(0),
            "Usage: agenda-recall [-n | --dry-run] [--wait-limit=SECONDS] [--] RECORD...");
  const CommandResult version = RunCommand(dir.path(), {"--version"}, launch);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(Lines(version.out).at(0), RecallBanner().substr(0, RecallBanner().find("  ")));
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), before);
}

TEST(RecallCommandOptionsTest, NoTableIsRefusedWithItsLine) {
  TempDir dir;
  Launch launch;
  launch.program = BinaryPath("agenda-recall");
  const CommandResult missing = RunCommand(dir.path(), {"2"}, launch);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(Lines(missing.out),
            (std::vector<std::string>{RecallBanner(), "AGENDAS.DBF not found."}));
}

}  // namespace
}  // namespace agenda::testing
