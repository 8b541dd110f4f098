// Stations over SMB, as in the field: the table lies in a Samba share, the
// purge runs on the server in the share's directory (bin/agenda-purge, a
// process of its own), and stations reach the table over SMB2 with
// byte-range locks (smb_station.py on python3-impacket) through a real smbd
// of the test's own. smbd maps every SMB lock onto the file as an
// open-file-description lock, so the stations' locks and the purge's are
// one lock map: the stations follow it as DOS and Windows programs do.

#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/smb_server.h"
#include "tests/smb_station.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

constexpr int kRecords = 12;
const std::string kMark = "**********";
// Records that carry the mark; record 9 was deleted before and counts again.
const std::set<int> kMarked = {2, 3, 5, 6, 9, 12};
char OriginalFlag(int r) { return r == 4 || r == 9 ? '*' : ' '; }

// A record's mark field and note, where a station changed them.
using Edits = std::map<int, std::pair<std::string, std::string>>;

TableBuilder Table(const Edits& edits = {}) {
  TableBuilder table({{"MARK", 'C', 10, 0}, {"NOTE", 'C', 20, 0}});
  for (int r = 1; r <= kRecords; ++r) {
    std::vector<std::string> values = {kMarked.count(r) != 0 ? kMark : "rec " + std::to_string(r),
                                       "note " + std::to_string(r)};
    if (auto edit = edits.find(r); edit != edits.end()) {
      values = {edit->second.first, edit->second.second};
    }
    table.Record(values, OriginalFlag(r));
  }
  return table;
}

std::set<int> MarkedBefore(int record) {
  std::set<int> marks;
  for (int r : kMarked) {
    if (r < record) marks.insert(r);
  }
  return marks;
}

std::vector<std::string> FullPurgeOutput(size_t count) {
  return {BannerLine(), std::to_string(count) + " records deleted.",
          "These records will be removed with the next pack operation."};
}

// The station's answer to a join that took share slot s: every slot below
// it was refused as a DOS program sees a lock violation.
std::string Joined(int s) {
  return "slot " + std::to_string(s) + (s > 0 ? " STATUS_LOCK_NOT_GRANTED" : "");
}

// "COMMAND FILE OFFSET LENGTH" for record r of the table.
std::string RecordCommand(const std::string& command, int file, int r) {
  const TableBuilder table = Table();
  return command + " " + std::to_string(file) + " " + std::to_string(RecordOffset(table, r)) + " " +
         std::to_string(table.record_length());
}

class SmbStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& why : {SmbServer::Unavailable(), SmbStation::Unavailable()}) {
      if (!why.empty()) GTEST_SKIP() << why;
    }
    signal(SIGPIPE, SIG_IGN);  // a station that died shows as its missing answer
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    table_path_ = server_.share_dir() + "/agendas.dbf";
    original_ = Table().Build();
    WriteWholeFile(table_path_, original_);
  }

  void TearDown() override {
    if (purge_.pid > 0) {
      kill(purge_.pid, SIGKILL);
      FinishCommand(purge_);
    }
  }

  // The purge, run on the server side in the share's directory.
  void StartPurge() { purge_ = StartCommand(server_.share_dir(), {}, StandardInput::kDevNull); }
  CommandResult FinishPurge() { return FinishCommand(purge_); }

  // Opens the table on station, joins as the lock map asks (taking slot 0)
  // and locks record r: file 0 of the station holds it.
  void JoinHolding(SmbStation& station, int r) {
    std::string answer;
    ASSERT_EQ(station.Open("agendas.dbf", &answer), 0) << answer;
    ASSERT_EQ(station.Ask("join 0"), Joined(0));
    ASSERT_EQ(station.Ask(RecordCommand("lock", 0, r)), "ok");
  }

  // True once the purge waits in the kernel for the lock of record r (it
  // does not poll), and is still running.
  bool PurgeWaitsAt(int r) {
    const uint32_t offset = RecordOffset(Table(), r);
    return WaitUntil([&] { return HasBlockedLockWaiter(table_path_, offset); }) &&
           waitpid(purge_.pid, nullptr, WNOHANG) == 0;
  }

  SmbServer server_;
  std::string table_path_;
  std::string original_;
  StartedCommand purge_;
};

// A station that joined as the lock map asks holds record k: the purge marks
// the records before k and waits at k, and an SMB read shows just that. The
// station then changes record k under its lock, flushes and unlocks: the
// purge goes on from the record as the station left it, and finishes with
// the edit kept and every mark made.
TEST_F(SmbStationsTest, PurgeWaitsAtTheRecordAStationHoldsAndKeepsItsEdit) {
  struct EditCase {
    const char* what;
    int record;
    std::string mark;
    std::string note;
  };
  const EditCase cases[] = {
      {"a marked record's note edited", 6, kMark, "edited over SMB"},
      {"the mark taken away", 6, "kept", "unmarked over SMB"},
      {"the mark given", 7, kMark, "marked over SMB"},
  };
  const TableBuilder shape = Table();
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(table_path_, original_);
    SmbStation station(server_);
    ASSERT_NO_FATAL_FAILURE(JoinHolding(station, c.record));
    const int file = 0;
    std::string answer;

    StartPurge();
    ASSERT_TRUE(PurgeWaitsAt(c.record));
    EXPECT_EQ(station.Read(file, 0, static_cast<uint32_t>(original_.size()), &answer),
              WithFlags(original_, shape, MarkedBefore(c.record)))
        << answer;

    const std::string edited = Table({{c.record, {c.mark, c.note}}}).Build();
    const uint32_t at = RecordOffset(shape, c.record);
    ASSERT_EQ(station.Write(file, at, edited.substr(at, shape.record_length())), "ok");
    ASSERT_EQ(station.Ask("flush 0"), "ok");
    ASSERT_EQ(station.Ask(RecordCommand("unlock", file, c.record)), "ok");

    const CommandResult result = FinishPurge();
    std::set<int> marks = kMarked;
    marks.erase(c.record);
    if (c.mark == kMark) marks.insert(c.record);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(Lines(result.out), FullPurgeOutput(marks.size()));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadWholeFile(table_path_), WithFlags(edited, shape, marks));
  }
}

// While the purge runs it holds a share slot: a station joining over SMB
// finds slot 0 (the first station's) and slot 1 (the purge's) refused, as a
// DOS program sees a lock violation, and takes slot 2. Once the purge has
// ended, its slot is the lowest free one again.
TEST_F(SmbStationsTest, StationJoiningWhileThePurgeRunsFindsThePurgesSlotTaken) {
  constexpr int kHeld = 8;
  SmbStation first(server_);
  ASSERT_NO_FATAL_FAILURE(JoinHolding(first, kHeld));
  StartPurge();
  ASSERT_TRUE(PurgeWaitsAt(kHeld));

  SmbStation late(server_);
  std::string answer;
  ASSERT_EQ(late.Open("AGENDAS.DBF", &answer), 0) << answer;
  EXPECT_EQ(late.Ask("join 0"), Joined(2));

  ASSERT_EQ(first.Ask(RecordCommand("unlock", 0, kHeld)), "ok");
  const CommandResult result = FinishPurge();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(Lines(result.out), FullPurgeOutput(kMarked.size()));
  EXPECT_EQ(ReadWholeFile(table_path_), WithFlags(original_, Table(), kMarked));

  SmbStation next(server_);
  ASSERT_EQ(next.Open("agendas.dbf", &answer), 0) << answer;
  EXPECT_EQ(next.Ask("join 0"), Joined(1));
}

// 100 stations hold the table open over SMB, each with its share slot: the
// purge's share test finds no free slot, it reports 540 and changes nothing.
// When one station leaves, the next purge gets its slot and does the job.
TEST_F(SmbStationsTest, HundredStationsHoldEverySlotAndThePurgeReports540) {
  constexpr int kStations = 100;
  SmbStation stations(server_);  // one connection per open file
  std::string answer;
  for (int s = 0; s < kStations; ++s) {
    ASSERT_EQ(stations.Open("agendas.dbf", &answer), s) << answer;
    ASSERT_EQ(stations.Ask("join " + std::to_string(s)), Joined(s));
  }

  StartPurge();
  const CommandResult refused = FinishPurge();
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_EQ(Lines(refused.out), std::vector<std::string>{BannerLine()});
  EXPECT_EQ(refused.err, Report("File/record locked", 540, "DBFInitAllocateDBF") + "\n");
  EXPECT_EQ(ReadWholeFile(table_path_), original_);

  ASSERT_EQ(stations.Ask("close 57"), "ok");
  StartPurge();
  const CommandResult result = FinishPurge();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(Lines(result.out), FullPurgeOutput(kMarked.size()));
  EXPECT_EQ(ReadWholeFile(table_path_), WithFlags(original_, Table(), kMarked));
}

// An SMB read sees each mark as soon as it is made. A station leads the
// purge through the table one record at a time: it holds record r until the
// purge waits there, reads the table over SMB, then takes record r + 1 and
// lets r go. Each read shows the marks of the records before r, and none
// beyond.
TEST_F(SmbStationsTest, SmbReadSeesEachMarkAsSoonAsItIsMade) {
  const TableBuilder shape = Table();
  SmbStation station(server_);
  ASSERT_NO_FATAL_FAILURE(JoinHolding(station, 1));
  std::string answer;
  StartPurge();
  for (int r = 1; r <= kRecords; ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    ASSERT_TRUE(PurgeWaitsAt(r));
    EXPECT_EQ(station.Read(0, 0, static_cast<uint32_t>(original_.size()), &answer),
              WithFlags(original_, shape, MarkedBefore(r)))
        << answer;
    if (r < kRecords) {
      ASSERT_EQ(station.Ask(RecordCommand("lock", 0, r + 1)), "ok");
    }
    ASSERT_EQ(station.Ask(RecordCommand("unlock", 0, r)), "ok");
  }
  const CommandResult result = FinishPurge();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(Lines(result.out), FullPurgeOutput(kMarked.size()));
  EXPECT_EQ(station.Read(0, 0, static_cast<uint32_t>(original_.size()), &answer),
            WithFlags(original_, shape, kMarked))
      << answer;
}

}  // namespace
}  // namespace agenda::testing
