// agenda-recall beside other programs on Linux: a forked station holding a
// record (the recall waits, then recalls; past the wait limit the record is
// left and named), another file matching the name, and python3-dbf reading
// the records a purge marked live again after the recall.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/doubles/forked_child.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

// agenda-recall's banner: the purge's, with the recall's name.
std::string RecallBanner() {
  const std::string purge = BannerLine();
  return "agenda-recall" + purge.substr(purge.find(' '));
}

Launch RecallLaunch() {
  Launch launch;
  launch.program = BinaryPath("agenda-recall");
  return launch;
}

// Another station, a forked process with the table open on a file of its
// own: it holds record n's lock, as its edit of the record would, until
// Release.
class StationHoldingRecord {
 public:
  StationHoldingRecord(const std::string& path, const TableBuilder& table, int n)
      : child_([path, offset = RecordOffset(table, n),
                length = table.record_length()](ForkedChild& self) {
          const int fd = open(path.c_str(), O_RDWR);
          if (fd < 0) return 1;
          if (!LockBytes(fd, offset, length, F_WRLCK)) return 2;
          self.Send('L');
          // Holds it until the parent says, or goes.
          self.Receive();
          if (!LockBytes(fd, offset, length, F_UNLCK)) return 3;
          close(fd);
          return 0;
        }) {
    held_ = child_.Receive() == 'L';
  }

  bool held() const { return held_; }
  // Lets the record go; the station's exit code (0 when all went well).
  int Release() {
    child_.Send('R');
    return child_.Wait();
  }

 private:
  ForkedChild child_;
  bool held_ = false;
};

class RecallStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.Record({"call", "one"})
        .Record({"call", "two"}, '*')
        .Record({"call", "three"})
        .Record({"call", "four"}, '*');
    table_.WriteTo(Path());
  }
  std::string Path() const { return dir_.File("agendas.dbf"); }
  // The table's bytes with the flags of live blank.
  std::string WithLive(const std::set<int>& live) const {
    std::string bytes = table_.Build();
    for (int n : live) bytes.at(RecordOffset(table_, n)) = ' ';
    return bytes;
  }

  TempDir dir_;
  TableBuilder table_ = AgendaTable();
};

TEST_F(RecallStationTest, WaitsWhileAStationHoldsTheRecordThenRecallsIt) {
  StationHoldingRecord station(Path(), table_, 2);
  ASSERT_TRUE(station.held());
  StartedCommand recall = StartCommand(dir_.path(), {"2", "4"}, RecallLaunch());
  ASSERT_TRUE(WaitUntil([&] { return HasBlockedLockWaiter(Path(), RecordOffset(table_, 2)); }))
      << "the recall never waited for record 2";
  // Nothing is written while the station holds record 2, nor past it.
  EXPECT_EQ(ReadWholeFile(Path()), table_.Build());
  EXPECT_EQ(station.Release(), 0);
  const CommandResult result = FinishCommand(recall);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{RecallBanner(), "2   call       two", "4   call       four",
                                      "2 records recalled."}));
  EXPECT_EQ(ReadWholeFile(Path()), WithLive({2, 4}));
}

TEST_F(RecallStationTest, PastTheWaitLimitTheHeldRecordIsLeftAndNamed) {
  StationHoldingRecord station(Path(), table_, 2);
  ASSERT_TRUE(station.held());
  // The preview first: it changes nothing for the recall after it.
  for (const bool preview : {true, false}) {
    SCOPED_TRACE(preview ? "preview" : "recall");
    std::vector<std::string> args = {"--wait-limit=1", "2", "4"};
    if (preview) args.insert(args.begin(), "-n");
    const auto started = std::chrono::steady_clock::now();
    const CommandResult result = RunCommand(dir_.path(), args, RecallLaunch());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string held = " (held by another program past the wait limit of 1 s).";
    const std::vector<std::string> lines =
        preview
            ? std::vector<std::string>{RecallBanner(), "4 * call       four",
                                       "1 records would be recalled; none was changed.",
                                       "Not done: record 2 not read" + held}
            : std::vector<std::string>{RecallBanner(), "4   call       four", "1 records recalled.",
                                       "Not done: record 2 not recalled" + held};
    EXPECT_EQ(Lines(result.out), lines);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadWholeFile(Path()), preview ? table_.Build() : WithLive({4}));
    // It waited for the bound, and not for much more (a loaded machine's slack).
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(20));
  }
  EXPECT_EQ(station.Release(), 0);
}

TEST_F(RecallStationTest, ANameMatchingTwoFilesIsRefusedWithNothingTouched) {
  WriteWholeFile(dir_.File("AGENDAS.DBF"), table_.Build());
  const CommandResult result = RunCommand(dir_.path(), {"2"}, RecallLaunch());
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(Lines(result.out).size(), 2u);
  EXPECT_EQ(Lines(result.out)[1].substr(0, 40), "AGENDAS.DBF matches more than one file: ");
  EXPECT_EQ(ReadWholeFile(Path()), table_.Build());
}

// Runs interop_test.py with args; its standard output, or "" when it failed.
std::string Python(const std::string& args) {
  const std::string command =
      std::string("/usr/bin/python3 ") + AGENDA_SOURCE_DIR + "/tests/interop_test.py " + args;
  std::string out;
  bool ok = false;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ok = pclose(pipe) == 0;
  }
  return ok ? out : "";
}

// python3-dbf's lines for each record: "dbf <n> <deleted> <values>".
std::vector<std::string> DbfLines(const std::string& dump) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(dump)) {
    if (line.rfind("dbf ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The record numbers the purge's preview lists, before the purge or after
// it, where the records it marked still hold the mark.
std::vector<std::string> PreviewListing(const std::string& dir) {
  const CommandResult preview = RunCommand(dir, {"-n"});
  EXPECT_EQ(preview.status, 0) << preview.out;
  std::vector<std::string> records;
  const std::vector<std::string> listing = Lines(preview.out);
  for (size_t i = 1; i + 1 < listing.size(); ++i) {
    records.push_back(std::to_string(std::atoi(listing[i].c_str())));
  }
  return records;
}

// The numbers the purge's preview lists are the numbers a recall takes: a
// table python3-dbf wrote is purged, then recalled by the numbers the
// preview lists after the purge, and python3-dbf reads every record live
// again, each value as it was.
TEST(RecallInteropTest, RecordsThePurgeMarkedAreLiveAgainForPython3Dbf) {
  TempDir dir;
  const std::vector<std::string> marked = Lines(Python("make plain " + dir.path()));
  ASSERT_FALSE(marked.empty());
  const std::string before = Python("dump " + dir.path());
  ASSERT_FALSE(DbfLines(before).empty());
  EXPECT_EQ(PreviewListing(dir.path()), marked);

  ASSERT_EQ(RunCommand(dir.path(), {}).status, 0);
  const std::vector<std::string> purged = DbfLines(Python("dump " + dir.path()));
  ASSERT_EQ(purged.size(), DbfLines(before).size());
  EXPECT_NE(purged, DbfLines(before));
  const std::vector<std::string> records = PreviewListing(dir.path());
  EXPECT_EQ(records, marked);

  const CommandResult recall = RunCommand(dir.path(), records, RecallLaunch());
  EXPECT_EQ(recall.status, 0) << recall.out << recall.err;
  EXPECT_EQ(Lines(recall.out).back(), std::to_string(records.size()) + " records recalled.");
  EXPECT_EQ(DbfLines(Python("dump " + dir.path())), DbfLines(before));
}

}  // namespace
}  // namespace agenda::testing
