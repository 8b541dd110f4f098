// The preview (--dry-run, -n) as its users meet it: the built executable
// run in temporary directories, then a real run on the same table, with the
// output, the exit code and every byte, mode and timestamp checked.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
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
const std::vector<std::string> kPreviewArgs[] = {{"--dry-run"}, {"-n"}};
constexpr uint32_t kFirstShareSlot = 0x7FFF0001;

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

std::string PreviewCount(size_t n) {
  return std::to_string(n) + " records would be deleted; none was marked.";
}

// The record numbers the listing lines begin with (after the banner, before
// the count line).
std::set<int> ListedRecords(const std::vector<std::string>& lines) {
  std::set<int> listed;
  for (size_t i = 1; i + 1 < lines.size(); ++i) listed.insert(std::atoi(lines[i].c_str()));
  return listed;
}

struct PreviewCase {
  std::string name;
  std::function<TableBuilder()> table;
  std::vector<std::string> listing;  // the lines between the banner and the count
};

std::vector<PreviewCase> PreviewCases() {
  std::vector<PreviewCase> cases;
  cases.push_back({"no records", [] { return AgendaTable(); }, {}});
  cases.push_back({"no marks",
                   [] {
                     return AgendaTable()
                         .Record({"meeting", "a"})
                         .Record({"*********", "nine"})
                         .Record({"call", kMark});
                   },
                   {}});
  cases.push_back({"marks, one of them marked already",
                   [] {
                     return AgendaTable()
                         .Record({kMark, "dentist"})
                         .Record({"call", "b"}, '*')
                         .Record({kMark, "old slot"}, '*')
                         .Record({"meeting", "d"});
                   },
                   {"1   ********** dentist", "3 * ********** old slot"}});
  cases.push_back(
      {"numbers of two digits",
       [] {
         TableBuilder table = AgendaTable();
         for (int n = 1; n <= 12; ++n) {
           table.Record({n == 3 || n >= 10 ? kMark : "call", "entry " + std::to_string(n)});
         }
         return table;
       },
       {" 3   ********** entry 3", "10   ********** entry 10", "11   ********** entry 11",
        "12   ********** entry 12"}});
  cases.push_back({"ten asterisks in a C11 field",
                   [] {
                     return TableBuilder({{"KIND", 'C', 11}, {"SUBJECT", 'C', 20}})
                         .Record({kMark, "a"})
                         .Record({kMark + " ", "b"});
                   },
                   {}});
  cases.push_back(
      {"fields beyond 80 columns, control bytes shown as ?",
       [] {
         return TableBuilder(
                    {{"KIND", 'C', 10}, {"DAY", 'D', 8}, {"SUBJECT", 'C', 50}, {"PLACE", 'C', 30}})
             .Record({kMark, "20260302", "weekly review\x1b[2J", "room 4"})
             .Record({"call", "20260303", "x", "y"});
       },
       {"1   ********** 20260302 weekly review?[2J" + std::string(34, ' ') + "room"}});
  return cases;
}

// What a preview lists is exactly what the run after it marks; the preview
// itself leaves every byte, the mode and the timestamp as they were.
TEST(PreviewCommandTest, ListsTheRecordsARunMarksAndChangesNothing) {
  for (const PreviewCase& c : PreviewCases()) {
    for (const std::vector<std::string>& args : kPreviewArgs) {
      SCOPED_TRACE(c.name + ", " + args[0]);
      TempDir dir;
      const TableBuilder table = c.table();
      const std::string before = table.Build();
      const std::string path = dir.File("agendas.dbf");
      WriteWholeFile(path, before);
      SetOldTimestamp(path);
      const DirectorySnapshot untouched = Snapshot(dir.path());

      CommandResult preview = RunCommand(dir.path(), args);

      std::vector<std::string> expected = {BannerLine()};
      expected.insert(expected.end(), c.listing.begin(), c.listing.end());
      expected.push_back(PreviewCount(c.listing.size()));
      EXPECT_EQ(Lines(preview.out), expected);
      EXPECT_EQ(preview.err, "");
      EXPECT_EQ(preview.status, 0);
      EXPECT_EQ(Snapshot(dir.path()), untouched);

      const std::set<int> listed = ListedRecords(Lines(preview.out));
      CommandResult run = RunCommand(dir.path(), {});
      ASSERT_GE(Lines(run.out).size(), 2u);
      EXPECT_EQ(Lines(run.out)[1], std::to_string(listed.size()) + " records deleted.");
      EXPECT_EQ(ReadWholeFile(path), WithFlags(before, table, listed));
    }
  }
}

// A table nobody may write, which a run refuses as not found: the preview
// opens it for reading only and lists its marks, and its mode stays.
TEST(PreviewCommandTest, ReadOnlyTableIsPreviewedAndStaysReadOnly) {
  TempDir dir;
  const std::string path = dir.File("agendas.dbf");
  AgendaTable().Record({"call", "a"}).Record({kMark, "b"}).WriteTo(path);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  SetOldTimestamp(path);
  const DirectorySnapshot untouched = Snapshot(dir.path());

  CommandResult preview = RunCommand(dir.path(), {"-n"});
  CommandResult run = RunCommand(dir.path(), {});

  EXPECT_EQ(Lines(preview.out),
            (std::vector<std::string>{BannerLine(), "2   ********** b", PreviewCount(1)}));
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{BannerLine(), "AGENDAS.DBF not found."}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Snapshot(dir.path()), untouched);
}

// Another station holds record 4's lock: the preview waits there in the
// kernel, as a run does, holding a share slot against writers only, and
// lists the rest once the lock goes.
TEST(PreviewCommandTest, WaitsAtARecordAStationHoldsAndHoldsItsSlotAgainstWritersOnly) {
  TempDir dir;
  const std::string path = dir.File("agendas.dbf");
  const TableBuilder table = AgendaTable()
                                 .Record({kMark, "one"})
                                 .Record({"call", "two"})
                                 .Record({kMark, "three"})
                                 .Record({kMark, "four"})
                                 .Record({"meeting", "five"})
                                 .Record({kMark, "six"});
  WriteWholeFile(path, table.Build());
  SetOldTimestamp(path);
  const DirectorySnapshot untouched = Snapshot(dir.path());
  HeldRecord station(path, table, 4);
  ASSERT_TRUE(station.held());

  StartedCommand child = StartCommand(dir.path(), {"--dry-run"}, StandardInput::kDevNull);
  ASSERT_TRUE(station.AwaitWaiter()) << "the preview never waited for record 4";
  // The preview holds the first share slot: a writer cannot take it, a
  // reader can.
  const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(LockBytes(writer, kFirstShareSlot, 1, F_WRLCK));
  EXPECT_TRUE(LockBytes(writer, kFirstShareSlot + 1, 1, F_WRLCK));
  EXPECT_TRUE(LockBytes(reader, kFirstShareSlot, 1, F_RDLCK));
  close(reader);
  close(writer);
  ASSERT_TRUE(station.Release());

  CommandResult result = FinishCommand(child);

  EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                   BannerLine(), "1   ********** one", "3   ********** three",
                                   "4   ********** four", "6   ********** six", PreviewCount(4)}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Snapshot(dir.path()), untouched);
}

// A table the engine refuses, or one whose records end before its header
// says: the preview reports as a run does, with the same exit code, and
// touches nothing.
TEST(PreviewCommandTest, MalformedTableGetsTheRunsReportAndExitCode) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> lay;
  };
  const std::vector<Case> cases = {
      {"not a dBASE table",
       [](const TempDir& dir) {
         WriteWholeFile(dir.File("agendas.dbf"),
                        "hello, this is a text file and not a table at all.\n"
                        "it goes on for a second line, to be long enough.\n");
       }},
      {"memo file missing",
       [](const TempDir& dir) {
         TableBuilder({{"KIND", 'C', 10}, {"NOTE", 'M', 10}})
             .Version(0x83)
             .Record({kMark, "         1"})
             .WriteTo(dir.File("agendas.dbf"));
       }},
      {"header length too short for the fields",
       [](const TempDir& dir) {
         std::string bytes = AgendaTable().Record({kMark, "a"}).Build();
         bytes[8] = 33;
         bytes[9] = 0;
         WriteWholeFile(dir.File("agendas.dbf"), bytes);
       }},
      {"a record count no record number reaches",
       [](const TempDir& dir) {
         AgendaTable()
             .HeaderRecordCount(static_cast<int32_t>(0x80000000u))
             .Record({kMark, "a"})
             .WriteTo(dir.File("agendas.dbf"));
       }},
      {"more records promised than the file holds",
       [](const TempDir& dir) {
         AgendaTable()
             .HeaderRecordCount(7)
             .NoEndMark()
             .Record({kMark, "a"})
             .Record({"call", "b"})
             .WriteTo(dir.File("agendas.dbf"));
         std::string bytes = ReadWholeFile(dir.File("agendas.dbf")) + "*****";
         WriteWholeFile(dir.File("agendas.dbf"), bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run_dir;
    TempDir preview_dir;
    c.lay(run_dir);
    c.lay(preview_dir);
    const DirectorySnapshot untouched = Snapshot(preview_dir.path());

    CommandResult run = RunCommand(run_dir.path(), {}, StandardInput::kOpenPipe);
    CommandResult preview = RunCommand(preview_dir.path(), {"-n"}, StandardInput::kOpenPipe);

    EXPECT_EQ(preview.status, run.status);
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(preview.err, run.err);
    const std::vector<std::string> run_lines = Lines(run.out);
    const std::vector<std::string> preview_lines = Lines(preview.out);
    ASSERT_FALSE(run_lines.empty());
    ASSERT_FALSE(preview_lines.empty());
    // The banner alone after a refused open; after a walk, the same closing
    // line of what was not done.
    EXPECT_EQ(preview_lines.back(), run_lines.back());
    EXPECT_EQ(preview_lines.size() == 1, run_lines.size() == 1);
    EXPECT_EQ(Snapshot(preview_dir.path()), untouched);
  }
}

// Closed standard descriptors and an output that takes nothing: the table
// and its memo file never receive a byte, and output that did not arrive
// (also lines to the null device standing in for a closed standard output)
// makes exit 1, standard error saying why where it can.
TEST(PreviewCommandTest, HostileDescriptorsCostNoByteAndAFullOutputIsAFailure) {
  const TableBuilder table =
      TableBuilder({{"KIND", 'C', 10}, {"NOTE", 'M', 10}, {"SUBJECT", 'C', 12}})
          .Version(0x83)
          .Record({kMark, "          ", "one"})
          .Record({"call", "          ", "two"});
  const std::vector<std::string> listing = {BannerLine(), "1   **********            one",
                                            PreviewCount(1)};
  struct Case {
    std::string name;
    std::set<int> closed;
    std::string stdout_path;
    int status;
  };
  std::vector<Case> cases = {{"/dev/full", {}, "/dev/full", 1}};
  for (int mask = 0; mask < 8; ++mask) {
    Case c{"closed:", {}, "", 0};
    for (int fd = 0; fd < 3; ++fd) {
      if ((mask & (1 << fd)) != 0) {
        c.closed.insert(fd);
        c.name += " " + std::to_string(fd);
      }
    }
    if (c.closed.count(1) != 0) c.status = 1;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteWholeFile(dir.File("agendas.dbf"), table.Build());
    WriteWholeFile(dir.File("agendas.dbt"), MemoFileBytes(1));
    SetOldTimestamp(dir.File("agendas.dbf"));
    SetOldTimestamp(dir.File("agendas.dbt"));
    const DirectorySnapshot untouched = Snapshot(dir.path());
    Launch launch;
    launch.closed = c.closed;
    launch.stdout_path = c.stdout_path;

    CommandResult result = RunCommand(dir.path(), {"-n"}, launch);

    EXPECT_EQ(result.status, c.status);
    const bool out_kept = c.closed.count(1) == 0 && c.stdout_path.empty();
    EXPECT_EQ(Lines(result.out), out_kept ? listing : std::vector<std::string>());
    const std::string why =
        c.closed.count(1) != 0
            ? "agenda-purge: standard output was closed: its lines went nowhere\n"
            : "agenda-purge: write error on standard output: No space left on device\n";
    EXPECT_EQ(result.err, c.closed.count(2) != 0 || c.status == 0 ? "" : why);
    EXPECT_EQ(Snapshot(dir.path()), untouched);
  }
}

}  // namespace
}  // namespace agenda::testing
