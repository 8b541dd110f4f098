// agenda-recall beside a station over SMB, as in the field: the table lies in
// a Samba share of the test's own smbd, the recall runs on the server in the
// share's directory, and a station (smb_station.py on python3-impacket)
// holds a record's lock over SMB2. smbd maps the station's lock onto the
// file as an open-file-description lock: the recall waits for it as for a
// local station's.

#include <signal.h>
#include <sys/wait.h>

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/smb_server.h"
#include "tests/smb_station.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

// Five records, 2 and 4 deleted.
TableBuilder Deleted24() {
  TableBuilder table({{"KIND", 'C', 10, 0}, {"NOTE", 'C', 20, 0}});
  for (int r = 1; r <= 5; ++r) {
    table.Record({"call", "note " + std::to_string(r)}, r == 2 || r == 4 ? '*' : ' ');
  }
  return table;
}

TEST(SmbRecallTest, RecallWaitsForARecordAStationHoldsOverSmbAndHoldsItsShareSlot) {
  for (const std::string& why : {SmbServer::Unavailable(), SmbStation::Unavailable()}) {
    if (!why.empty()) GTEST_SKIP() << why;
  }
  signal(SIGPIPE, SIG_IGN);  // a station that died shows as its missing answer
  SmbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const std::string path = server.share_dir() + "/agendas.dbf";
  const TableBuilder table = Deleted24();
  const std::string original = table.Build();
  WriteWholeFile(path, original);

  // The station joins as the lock map asks (slot 0) and holds record 2.
  SmbStation station(server);
  std::string answer;
  ASSERT_EQ(station.Open("agendas.dbf", &answer), 0) << answer;
  ASSERT_EQ(station.Ask("join 0"), "slot 0");
  const std::string record2 =
      std::to_string(RecordOffset(table, 2)) + " " + std::to_string(table.record_length());
  ASSERT_EQ(station.Ask("lock 0 " + record2), "ok");

  Launch launch;
  launch.program = BinaryPath("agenda-recall");
  StartedCommand recall = StartCommand(server.share_dir(), {"2", "4"}, launch);
  ASSERT_TRUE(WaitUntil([&] { return HasBlockedLockWaiter(path, RecordOffset(table, 2)); }));
  ASSERT_EQ(waitpid(recall.pid, nullptr, WNOHANG), 0) << "the recall ended instead of waiting";
  // Over SMB the table is as it was: nothing is written while record 2 is held.
  EXPECT_EQ(station.Read(0, 0, static_cast<uint32_t>(original.size()), &answer), original)
      << answer;
  // The recall holds a share slot while it waits: a station joining now
  // finds slots 0 and 1 taken.
  SmbStation late(server);
  ASSERT_EQ(late.Open("AGENDAS.DBF", &answer), 0) << answer;
  EXPECT_EQ(late.Ask("join 0"), "slot 2 STATUS_LOCK_NOT_GRANTED");

  ASSERT_EQ(station.Ask("unlock 0 " + record2), "ok");
  const CommandResult result = FinishCommand(recall);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  ASSERT_EQ(Lines(result.out).size(), 4u) << result.out;
  EXPECT_EQ(Lines(result.out).back(), "2 records recalled.");
  EXPECT_EQ(result.err, "");
  std::string expected = original;
  expected.at(RecordOffset(table, 2)) = ' ';
  expected.at(RecordOffset(table, 4)) = ' ';
  EXPECT_EQ(ReadWholeFile(path), expected);
  // The station reads the records live over SMB.
  EXPECT_EQ(station.Read(0, 0, static_cast<uint32_t>(original.size()), &answer), expected)
      << answer;
}

}  // namespace
}  // namespace agenda::testing
