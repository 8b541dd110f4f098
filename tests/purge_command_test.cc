// The command as its users meet it: the built executable run in temporary
// directories, with its output, its exit code and the table's bytes checked.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "purge/version.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

const std::string kMark = "**********";
const std::string kCountOne = "This record will be removed with the next pack operation.";
const std::string kCountMany = "These records will be removed with the next pack operation.";
// The usage, in two lines.
// The .exe's names /?, which asks a Windows command for its help.
const std::vector<std::string> kUsageLines = {
    "Usage: agenda-purge [-n | --dry-run] [--wait-limit=SECONDS] [--]",
#ifdef _WIN32
    "       agenda-purge -h | --help | /? | --version"};
#else
    "       agenda-purge -h | --help | --version"};
#endif

// Sets AGENDA_PURGE_WAIT_LIMIT for the commands this process starts next;
// null removes it.
void SetWaitLimitVariable(const char* value) {
#ifdef _WIN32
  _putenv_s("AGENDA_PURGE_WAIT_LIMIT", value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv("AGENDA_PURGE_WAIT_LIMIT");
  } else {
    setenv("AGENDA_PURGE_WAIT_LIMIT", value, 1);
  }
#endif
}

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

// One table of the edge cases, with what the run prints after the banner and
// which records it marks (1-based).
struct EdgeCase {
  std::string name;
  std::function<TableBuilder()> table;
  std::vector<std::string> lines;
  std::set<int> marked;
};

std::vector<EdgeCase> EdgeCases() {
  std::vector<EdgeCase> cases;
  cases.push_back({"no records", [] { return AgendaTable(); }, {"0 records deleted."}, {}});
  cases.push_back(
      {"one match",
       [] {
         return AgendaTable().Record({"meeting", "a"}).Record({kMark, "b"}).Record({"call", "c"});
       },
       {"1 records deleted.", kCountOne},
       {2}});
  {
    EdgeCase many{"123 matches", nullptr, {"123 records deleted.", kCountMany}, {}};
    for (int n = 1; n <= 246; n += 2) many.marked.insert(n);
    many.table = [] {
      TableBuilder table = AgendaTable();
      for (int n = 1; n <= 246; ++n) table.Record({n % 2 == 1 ? kMark : "meeting", "entry"});
      return table;
    };
    cases.push_back(many);
  }
  cases.push_back({"nine asterisks in a C9 field",
                   [] {
                     return TableBuilder({{"KIND", 'C', 9}, {"SUBJECT", 'C', 20}})
                         .Record({"*********", "a"})
                         .Record({"*********", "b"});
                   },
                   {"0 records deleted."},
                   {}});
  cases.push_back({"ten asterisks in a C11 field",
                   [] {
                     return TableBuilder({{"KIND", 'C', 11}, {"SUBJECT", 'C', 20}})
                         .Record({kMark, "a"})
                         .Record({kMark + " ", "b"});
                   },
                   {"0 records deleted."},
                   {}});
  cases.push_back({"the mark in the second field only",
                   [] {
                     return TableBuilder({{"KIND", 'C', 10}, {"OTHER", 'C', 10}})
                         .Record({"meeting", kMark})
                         .Record({" *********", kMark});
                   },
                   {"0 records deleted."},
                   {}});
  cases.push_back({"a matching record already marked",
                   [] {
                     return AgendaTable()
                         .Record({kMark, "a"}, '*')
                         .Record({"call", "b"}, '*')
                         .Record({kMark, "c"});
                   },
                   {"2 records deleted.", kCountMany},
                   {1, 3}});
  return cases;
}

TEST(PurgeCommandTest, EdgeCasesPrintTheirLinesAndMarkOnlyTheirRecords) {
  for (const EdgeCase& c : EdgeCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TableBuilder table = c.table();
    const std::string before = table.Build();
    WriteWholeFile(dir.File("agendas.dbf"), before);

    CommandResult result = RunCommand(dir.path(), {});

    std::vector<std::string> expected = {BannerLine()};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Lines(result.out), expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(before, table, c.marked));
  }
}

TEST(PurgeCommandTest, MatchingRecordAlreadyMarkedIsWrittenAgainAndNothingElseIs) {
  struct Case {
    std::string name;
    TableBuilder table;
    bool written;
  };
  std::vector<Case> cases = {
      {"marked before", AgendaTable().Record({kMark, "a"}, '*').Record({"call", "b"}), true},
      {"no mark", AgendaTable().Record({"meeting", "a"}).Record({"call", "b"}, '*'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("agendas.dbf");
    WriteWholeFile(path, c.table.Build());
    SetOldTimestamp(path);
    const auto old_time = std::filesystem::last_write_time(path);

    CommandResult result = RunCommand(dir.path(), {});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadWholeFile(path), c.table.Build());
    EXPECT_EQ(std::filesystem::last_write_time(path) != old_time, c.written);
  }
}

TEST(PurgeCommandTest, ChangesOnlyTheFlagBytesOfTheMarkedRecords) {
  // Stored text that the record image does not give back as it was read: blank
  // and left-aligned numbers, blank dates and one outside 1930 to 2029, odd
  // logicals and an odd flag byte.
  TableBuilder table({{"KIND", 'C', 10},
                      {"DAY", 'D', 8},
                      {"AT", 'N', 7, 2},
                      {"DONE", 'L', 1},
                      {"SUBJECT", 'C', 24}});
  table.Record({kMark, "19251231", "       ", "?", "old century"})
      .Record({"meeting", "        ", "12.5   ", "y", "left-aligned number"})
      .Record({kMark, "        ", "  -0.50", " ", "blank date"}, 'X')
      .Record({"call", "20260302", "   9.30", "T", "all canonical"}, 'X')
      .Record({kMark, "20991231", "1234.56", "n", "far future"}, '*')
      .Record({kMark, "20260302", " 012.30", "F", "leading zero"});
  const std::string before = table.Build();
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), before);

  CommandResult result = RunCommand(dir.path(), {});

  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "4 records deleted.", kCountMany}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(before, table, {1, 3, 5, 6}));
}

TEST(PurgeCommandTest, TableThatCannotBeOpenedForWritingIsNotFound) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> lay;
  };
  std::vector<Case> cases = {
      {"absent", [](const TempDir&) {}},
      {"read-only",
       [](const TempDir& dir) {
         AgendaTable().Record({kMark, "a"}).WriteTo(dir.File("agendas.dbf"));
         MakeReadOnly(dir.File("agendas.dbf"));
       }},
      {"a directory",
       [](const TempDir& dir) { std::filesystem::create_directory(dir.File("agendas.dbf")); }},
      {"another name", [](const TempDir& dir) {
         AgendaTable().Record({kMark, "a"}).WriteTo(dir.File("agendas2.dbf"));
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.lay(dir);
    const DirectorySnapshot before = Snapshot(dir.path());

    CommandResult result = RunCommand(dir.path(), {});

    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{BannerLine(), "AGENDAS.DBF not found."}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST(PurgeCommandTest, FindsTheTableWhateverTheCaseOfItsName) {
  TempDir dir;
  TableBuilder table = AgendaTable().Record({"call", "a"}).Record({kMark, "b"});
  WriteWholeFile(dir.File("AGENDAS.DBF"), table.Build());

  CommandResult result = RunCommand(dir.path(), {});

  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "1 records deleted.", kCountOne}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadWholeFile(dir.File("AGENDAS.DBF")), WithFlags(table.Build(), table, {2}));
}

// A header that promises more records than the file holds: the walk marks
// what the file holds and stops at the first record that lies wholly beyond
// the end of the file; it did not reach every record promised, so the run
// ends with 1. A record cut short by the end is a failed read like any other,
// and the walk goes on past it to the end.
TEST(PurgeCommandTest, WalkStopsAtTheFirstRecordBeyondTheEndOfTheFile) {
  struct Case {
    std::string name;
    int32_t promised;
    std::string tail;     // after the four whole records
    std::string summary;  // the last line: which records, and why
  };
  const std::vector<Case> cases = {
      {"two thousand million promised, the end mark after the last", 2147483647, "\x1A",
       "Not done: record 5 not read (Disk Read Error); records 6 to 2147483647 lie beyond the "
       "end of the file."},
      {"two thousand million promised, nothing after the last", 2147483647, "",
       "Not done: records 5 to 2147483647 lie beyond the end of the file."},
      {"the last one cut short", 7, "*****",
       "Not done: record 5 not read (Disk Read Error); records 6 to 7 lie beyond the end of the "
       "file."},
      {"one promised beyond the end", 5, "", "Not done: record 5 lies beyond the end of the file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableBuilder table = AgendaTable()
                             .HeaderRecordCount(c.promised)
                             .NoEndMark()
                             .Record({"call", "a"})
                             .Record({kMark, "b"})
                             .Record({"meeting", "c"})
                             .Record({kMark, "d"});
    const std::string before = table.Build() + c.tail;
    TempDir dir;
    WriteWholeFile(dir.File("agendas.dbf"), before);

    CommandResult result = RunCommand(dir.path(), {});

    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{BannerLine(), "2 records deleted.",
                                                           kCountMany, c.summary}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(before, table, {2, 4}));
  }
}

// A station that lowered the record count wrote the end-of-file mark 1Ah
// into the flag byte of the first record past its new count; a run that
// opened before holds the old count. That record is no record to mark,
// though its field still holds the mark: the byte stays 1Ah, the record is
// not counted, and the closing line says what was left there (exit 1). The
// preview lists it no more than the run marks it, and says the same. A 1Ah
// flag before the last record and at the last record alike.
TEST(PurgeCommandTest, RecordWhoseFlagIsTheEndOfFileMarkIsLeftAndNamed) {
  for (int eof_record : {3, 4}) {
    SCOPED_TRACE("the end-of-file mark in record " + std::to_string(eof_record));
    const TableBuilder table = AgendaTable()
                                   .Record({kMark, "a"})
                                   .Record({"call", "b"})
                                   .Record({kMark, "c"})
                                   .Record({kMark, "d"});
    std::string before = table.Build();
    before[RecordOffset(table, eof_record)] = '\x1A';
    TempDir dir;
    const std::string path = dir.File("agendas.dbf");
    WriteWholeFile(path, before);
    const std::string left = "Not done: record " + std::to_string(eof_record) +
                             " left (its flag byte is the end-of-file mark 1Ah).";
    const int other = eof_record == 3 ? 4 : 3;

    CommandResult preview = RunCommand(dir.path(), {"--dry-run"});
    EXPECT_EQ(Lines(preview.out),
              (std::vector<std::string>{
                  BannerLine(), "1   " + kMark + " a",
                  std::to_string(other) + "   " + kMark + " " + (other == 3 ? "c" : "d"),
                  "2 records would be deleted; none was marked.", left}));
    EXPECT_EQ(preview.err, "");
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(ReadWholeFile(path), before);

    CommandResult run = RunCommand(dir.path(), {});
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{BannerLine(), "2 records deleted.", kCountMany, left}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    const std::string after = ReadWholeFile(path);
    EXPECT_EQ(after, WithFlags(before, table, {1, other}));
    EXPECT_EQ(after[RecordOffset(table, eof_record)], '\x1A');
  }
}

// With standard input not a terminal, every report goes to standard error
// exactly as composed, and the run does not wait for a key: here standard
// input is a pipe that stays open and never delivers one.
TEST(PurgeCommandTest, FailedOpenReportsOnStandardErrorWithoutWaiting) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> lay;
    std::string report;
  };
  std::vector<Case> cases = {
      {"not a dBASE table",
       [](const TempDir& dir) {
         WriteWholeFile(dir.File("agendas.dbf"),
                        "hello, this is a text file and not a table at all.\n"
                        "it goes on for a second line, to be long enough.\n");
       },
       Report("Invalid Operation", 501, "DBFInitAllocateDBF")},
      {"memo file missing",
       [](const TempDir& dir) {
         TableBuilder({{"KIND", 'C', 10}, {"NOTE", 'M', 10}})
             .Version(0x83)
             .Record({kMark, "         1"})
             .WriteTo(dir.File("agendas.dbf"));
       },
       Report("File Not Found", 2, "DBFInitAllocDBT")},
  };
  // A header length too short for the field list would put the records over
  // the header and the descriptors, and a mark into them.
  for (int header_length : {0, 31, 33}) {
    const auto write = [header_length](const TempDir& dir) {
      std::string bytes = AgendaTable().Record({kMark, "a"}).Record({kMark, "b"}).Build();
      bytes[8] = static_cast<char>(header_length & 0xFF);
      bytes[9] = static_cast<char>(header_length >> 8);
      WriteWholeFile(dir.File("agendas.dbf"), bytes);
    };
    cases.push_back({"header length " + std::to_string(header_length), write,
                     Report("File not in .DBF format", 508, "DBFInitAllocateDBF")});
  }
  // A record count that no record number reaches is no count: taken as
  // signed it would be a table without records, its marks passed over.
  for (uint32_t count : {0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
    cases.push_back({"record count " + std::to_string(count),
                     [count](const TempDir& dir) {
                       AgendaTable()
                           .HeaderRecordCount(static_cast<int32_t>(count))
                           .Record({kMark, "a"})
                           .Record({"call", "b"})
                           .WriteTo(dir.File("agendas.dbf"));
                     },
                     Report("File not in .DBF format", 508, "DBFInitAllocateDBF")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.lay(dir);
    const DirectorySnapshot before = Snapshot(dir.path());

    CommandResult result = RunCommand(dir.path(), {}, StandardInput::kOpenPipe);

    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{BannerLine()}));
    EXPECT_EQ(result.err, c.report + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST(PurgeCommandTest, OptionsPrintAndTouchNothing) {
  TempDir dir;
  AgendaTable().Record({kMark, "a"}).WriteTo(dir.File("agendas.dbf"));
  SetOldTimestamp(dir.File("agendas.dbf"));
  const DirectorySnapshot before = Snapshot(dir.path());

  CommandResult help = RunCommand(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  const std::vector<std::string> help_lines = Lines(help.out);
  ASSERT_GE(help_lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(help_lines.begin(), help_lines.begin() + 2), kUsageLines);
  EXPECT_NE(help.out.find("agendas.dbf"), std::string::npos);
  EXPECT_NE(help.out.find("255"), std::string::npos);
  EXPECT_NE(help.out.find("-n, --dry-run"), std::string::npos);
  EXPECT_NE(help.out.find("--wait-limit=SECONDS"), std::string::npos);
  EXPECT_NE(help.out.find("AGENDA_PURGE_WAIT_LIMIT"), std::string::npos);
  // -h is --help, whatever the environment says of a wait limit.
  SetWaitLimitVariable("soon");
  CommandResult short_help = RunCommand(dir.path(), {"-h"});
  SetWaitLimitVariable(nullptr);
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, help.out);
  EXPECT_EQ(short_help.err, "");

  CommandResult version = RunCommand(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(
      Lines(version.out),
      (std::vector<std::string>{std::string("agenda-purge ") + kVersionNumber,
                                "Copyright (C) 2026 The agenda-purge developers. MIT License."}));

  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST(PurgeCommandTest, AnyOtherArgumentIsAUsageErrorAndTouchesNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* wait_limit_variable;  // null: not set
  };
  const std::vector<Case> cases = {{{"--bogus"}, nullptr},
                                   {{"agendas.dbf"}, nullptr},
                                   {{""}, nullptr},
                                   {{"--", "agendas.dbf"}, nullptr},
                                   {{"--", "-n"}, nullptr},
                                   {{"--HELP"}, nullptr},
                                   {{"--help", "--version"}, nullptr},
                                   {{"-h", "-n"}, nullptr},
                                   {{"--version", "x"}, nullptr},
                                   {{"a", "b", "c"}, nullptr},
                                   {{"-N"}, nullptr},
                                   {{"--dry-run=yes"}, nullptr},
                                   {{"-n", "-n"}, nullptr},
                                   {{"--dry-run", "x"}, nullptr},
                                   {{"--wait-limit=soon"}, nullptr},
                                   {{"--wait-limit", "5"}, nullptr},
                                   {{"--x\x1b[2J\x1b]0;owned\a"}, nullptr},
                                   {{}, "soon"},
                                   {{}, "\x1b[2J"},
#ifndef _WIN32
                                   // Windows has no empty variable: _putenv_s removes it.
                                   {{}, ""},
#endif
                                   {{"-n"}, "-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " AGENDA_PURGE_WAIT_LIMIT=" +
                 (c.wait_limit_variable == nullptr ? "(unset)" : c.wait_limit_variable));
    TempDir dir;
    AgendaTable().Record({kMark, "a"}).WriteTo(dir.File("agendas.dbf"));
    SetOldTimestamp(dir.File("agendas.dbf"));
    const DirectorySnapshot before = Snapshot(dir.path());

    SetWaitLimitVariable(c.wait_limit_variable);
    CommandResult result = RunCommand(dir.path(), c.args);
    SetWaitLimitVariable(nullptr);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    std::vector<std::string> err = Lines(result.err);
    ASSERT_EQ(err.size(), 3u);
    EXPECT_EQ(err[0].rfind("agenda-purge: ", 0), 0u) << err[0];
    // What the user typed comes back escaped: it never acts on the terminal.
    EXPECT_EQ(result.err.find_first_of("\x1b\a"), std::string::npos) << result.err;
    EXPECT_EQ(std::vector<std::string>(err.begin() + 1, err.end()), kUsageLines);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// "--" ends the options: alone, or after -n, it changes nothing of the run.
TEST(PurgeCommandTest, DoubleDashEndsTheOptions) {
  TempDir dir;
  AgendaTable().Record({kMark, "a"}).Record({"call", "b"}).WriteTo(dir.File("agendas.dbf"));

  CommandResult preview = RunCommand(dir.path(), {"-n", "--"});
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(Lines(preview.out).back(), "1 records would be deleted; none was marked.");

  CommandResult run = RunCommand(dir.path(), {"--"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{BannerLine(), "1 records deleted.", kCountOne}));
  EXPECT_EQ(run.err, "");
}

// The sample table of the demo is what its tool writes, and the purge finds
// its three marks.
TEST(PurgeCommandTest, SampleTableIsCurrentAndPurges) {
  TempDir dir;
  const std::string committed =
      ReadWholeFile(std::string(AGENDA_SOURCE_DIR) + "/examples/agendas.dbf");
  ASSERT_FALSE(committed.empty());
  const std::string tool = BinaryPath("make_sample_table");
  ASSERT_EQ(std::system((tool + " " + dir.File("agendas.dbf")).c_str()), 0);
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), committed);

  CommandResult result = RunCommand(dir.path(), {});

  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "3 records deleted.", kCountMany}));
  EXPECT_EQ(result.status, 0);
  const std::string after = ReadWholeFile(dir.File("agendas.dbf"));
  ASSERT_EQ(after.size(), committed.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != committed[i]) changed.push_back(i);
  }
  const size_t header = 32 + 5 * 32 + 1;
  const size_t record = 1 + 10 + 8 + 5 + 1 + 36;
  EXPECT_EQ(changed,
            (std::vector<size_t>{header + 1 * record, header + 4 * record, header + 7 * record}));
}

}  // namespace
}  // namespace agenda::testing
