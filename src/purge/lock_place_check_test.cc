/*
 * Checks the judgement on where a table's locks are kept at three levels: the override's value and
 * the help text, the verdict and its exact line for a table of places, and whole purges and
 * previews on a real table in a temporary directory. The whole runs use services that report a
 * chosen place, so no network mount is needed. What they printed, the lock and write calls
 * counted, and the table's bytes before and after show whether a run stopped in time.
 */
#include "table/lock_place_check.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/native_dos_services.h"
#include "platform/program_heap.h"
#include "purge/command_line.h"
#include "purge/exit_status.h"
#include "purge/purge_run.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::ScopedChdir;
using ::agenda::testing::TableBuilder;
using ::agenda::testing::TempDir;
using Reach = LockPlace::Reach;

// Each place gives its reach, its file system and the mount option that matters, empty for none.
// This one also serves the whole runs below, as the place their services report.
const LockPlace kSmbnetfs{Reach::kThisMachine, "fuse.smbnetfs", ""};
const LockPlace kCifsNobrl{Reach::kThisMachine, "cifs", "nobrl"};
const LockPlace kOddFuse{Reach::kUnknown, "fuse.oddfs", ""};
const LockPlace kOverlay{Reach::kThisMount, "overlay", ""};

// The expected lines are written out in full and not put together from the code's own constants,
// so that a change of wording, or of the variable's name, has to be made here too.
const std::string kSmbnetfsRefused =
    "AGENDAS.DBF lies on fuse.smbnetfs, which keeps byte-range locks on this machine: stations "
    "on other machines would not be kept out. Run agenda-purge on the server that holds the "
    "table, or reach the table through a kernel SMB or NFS mount that sends byte-range locks. "
    "The table was not touched.";
const std::string kSmbnetfsGoesOn =
    "AGENDA_PURGE_LOCAL_LOCKS=1: the run goes on although AGENDAS.DBF lies on fuse.smbnetfs, "
    "which keeps byte-range locks on this machine; no station on another machine may use the "
    "table now.";
const std::string kSmbnetfsPreview =
    "AGENDAS.DBF lies on fuse.smbnetfs, which keeps byte-range locks on this machine: this "
    "preview keeps no station on another machine out, and lists records as it reads them, "
    "whatever such a station is changing.";

// The whole value is compared: "1 " and " 1" fail because nothing is trimmed, and "11" because a
// leading 1 is not enough. A null pointer stands for a variable that is not set, and differs from
// the empty value in the list.
TEST(LockPlaceCheckTest, OnlyTheValue1LetsARunGoOn) {
  EXPECT_TRUE(LocalLocksAllowed("1"));
  for (const char* value : {"", "0", "yes", "true", "1 ", " 1", "11"}) {
    EXPECT_FALSE(LocalLocksAllowed(value)) << '"' << value << '"';
  }
  EXPECT_FALSE(LocalLocksAllowed(nullptr));
}

// On Windows every lock reaches the file's home (the SMB client sends it to
// the server): nothing is refused there, and the .exe's help has no word of
// the override.
TEST(LockPlaceCheckTest, TheHelpNamesTheVariable) {
#ifdef _WIN32
  EXPECT_EQ(HelpText().find(kLocalLocksVariable), std::string::npos);
#else
  // The "=1" is looked for along with the name, since a user who set the variable to anything else
  // would still be refused.
  EXPECT_NE(HelpText().find(std::string(kLocalLocksVariable) + "=1"), std::string::npos);
#endif
}

// Each row gives a place, the two flags and the verdict wanted, go_on and line together. The rows
// with both preview and allowed set pin down that the preview's wording wins, and those with a
// reach of every station that neither flag brings out a line.
TEST(LockPlaceCheckTest, VerdictsAndTheirLines) {
  struct Case {
    const char* what;
    LockPlace place;
    bool preview;
    bool allowed;
    bool go_on;
    std::string line;
  };
  const Case kCases[] = {
      {"every station", {Reach::kEveryStation, "ext4", ""}, false, false, true, ""},
      {"every station, a preview", {Reach::kEveryStation, "cifs", ""}, true, true, true, ""},
      {"FUSE network client", kSmbnetfs, false, false, false, kSmbnetfsRefused},
      {"mount option", kCifsNobrl, false, false, false,
       "AGENDAS.DBF lies on a cifs mount with nobrl, which keeps byte-range locks on this "
       "machine: stations on other machines would not be kept out. Run agenda-purge on the "
       "server that holds the table, or mount the share without nobrl. The table was not "
       "touched."},
      {"unknown FUSE subtype: the way to go on", kOddFuse, false, false, false,
       "AGENDAS.DBF lies on fuse.oddfs, whose byte-range locks may stay on this machine: "
       "stations on other machines would not be kept out. Run agenda-purge on the server that "
       "holds the table, or through a kernel SMB or NFS mount; if no other machine uses the "
       "table, set AGENDA_PURGE_LOCAL_LOCKS=1 to run it here. The table was not touched."},
      {"unknown kernel client: the way to go on",
       {Reach::kUnknown, "virtiofs", ""},
       false,
       false,
       false,
       "AGENDAS.DBF lies on virtiofs, whose byte-range locks may stay on this machine: "
       "stations on other machines would not be kept out. Run agenda-purge on the server that "
       "holds the table, or through a kernel SMB or NFS mount; if no other machine uses the "
       "table, set AGENDA_PURGE_LOCAL_LOCKS=1 to run it here. The table was not touched."},
      {"pass-through: programs on this machine too", kOverlay, false, false, false,
       "AGENDAS.DBF lies on overlay, which keeps byte-range locks on the mount, not on the "
       "files under it: programs using the directories under it, on this machine or others, "
       "would not be kept out. Run agenda-purge in the directory the table really lies in, "
       "where the other programs reach it, not through this mount; if every program uses the "
       "table through this mount, set AGENDA_PURGE_LOCAL_LOCKS=1 to run it here. The table was "
       "not touched."},
      {"pass-through, allowed",
       {Reach::kThisMount, "fuse.bindfs", ""},
       false,
       true,
       true,
       "AGENDA_PURGE_LOCAL_LOCKS=1: the run goes on although AGENDAS.DBF lies on fuse.bindfs, "
       "which keeps byte-range locks on the mount, not on the files under it; no program may "
       "use the table but through this mount now."},
      {"pass-through, a preview", kOverlay, true, false, true,
       "AGENDAS.DBF lies on overlay, which keeps byte-range locks on the mount, not on the "
       "files under it: this preview keeps no program using the directories under it out, and "
       "lists records as it reads them, whatever such a program is changing."},
      {"allowed", kSmbnetfs, false, true, true, kSmbnetfsGoesOn},
      {"allowed, mount option", kCifsNobrl, false, true, true,
       "AGENDA_PURGE_LOCAL_LOCKS=1: the run goes on although AGENDAS.DBF lies on a cifs mount "
       "with nobrl, which keeps byte-range locks on this machine; no station on another machine "
       "may use the table now."},
      {"preview", kSmbnetfs, true, false, true, kSmbnetfsPreview},
      {"preview, allowed", kSmbnetfs, true, true, true, kSmbnetfsPreview},
      {"preview, unknown", kOddFuse, true, false, true,
       "AGENDAS.DBF lies on fuse.oddfs, whose byte-range locks may stay on this machine: this "
       "preview keeps no station on another machine out, and lists records as it reads them, "
       "whatever such a station is changing."},
  };
  for (const Case& c : kCases) {
    // Names the row in a failure's message, as all the rows share the same two expectations.
    SCOPED_TRACE(c.what);
    const LockPlaceVerdict verdict =
        JudgeLockPlace("AGENDAS.DBF", c.place, c.preview, c.allowed, "agenda-purge");
    EXPECT_EQ(verdict.go_on, c.go_on);
    EXPECT_EQ(verdict.line, c.line);
  }
}

// Whole runs in a temporary directory whose services say that the locks
// stay on this machine.
class LockPlaceRunTest : public ::testing::Test {
 protected:
  // The table's bytes are kept right after it is written, before any run, for the tests to compare
  // with. The place is set on the services, so the file system the temporary directory really lies
  // on does not matter.
  void SetUp() override {
    table_.WriteTo(dir_.File("agendas.dbf"));
    before_ = ReadWholeFile(dir_.File("agendas.dbf"));
    dos_.SetLockPlace(kSmbnetfs);
  }
  // The override is set straight in the environment object, not through the variable, so a test
  // does not change the process's own environment. The exit code is handed back for the test to
  // check.
  int Run(bool preview, bool allowed) {
    PurgeEnvironment env{dos_, heap_, console_, box_};
    env.local_locks_allowed = allowed;
    return preview ? RunPreview(env) : RunPurge(env);
  }
  // Both kinds of lock call are added up, so that a count of 0 rules out either way of taking a
  // lock.
  uint32_t LockCalls() const {
    return dos_.Calls(DosCallKind::kLock) + dos_.Calls(DosCallKind::kLockWait);
  }

  // Of the two records only the second, with KIND filled by ten asterisks, is one the purge marks.
  // Hence the count of 1 in the lines expected below; the first record must be left out of it.
  TableBuilder table_ = TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}})
                            .Record({"call", "a"})
                            .Record({"**********", "b"});
  TempDir dir_;
  // Must stay below dir_, whose path it takes. Members are destroyed in reverse order, so this one
  // goes before the directory does.
  ScopedChdir in_dir_{dir_.path()};
  std::string before_;
  NativeDosServices native_;
  // Wraps native_ and so must be declared after it. The tests set the place and the sharing
  // answers on it and read its call counts.
  FaultDosServices dos_{native_};
  ProgramHeap heap_;
  RecordingConsole console_;
  RecordingMessageBox box_;
};

// The refusal must come after the banner and before any work. Equal bytes alone would not prove
// that: a lock leaves no trace in the file, and a write of the same bytes would go unseen, so the
// calls are counted as well.
TEST_F(LockPlaceRunTest, APurgeIsRefusedBeforeItLocksOrWritesAnything) {
  EXPECT_EQ(Run(false, false), kExitFailure);
  EXPECT_EQ(console_.lines, (std::vector<std::string>{BannerLine(), kSmbnetfsRefused}));
  EXPECT_TRUE(box_.lines.empty());
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), before_);
  EXPECT_EQ(LockCalls(), 0u);
  EXPECT_EQ(dos_.Calls(DosCallKind::kWrite), 0u);
}

TEST_F(LockPlaceRunTest, AllowedThePurgeGoesOnAndSaysSo) {
  EXPECT_EQ(Run(false, true), kExitSuccess);
  // The override's line stands before the count, so the warning is out before the result is told.
  EXPECT_EQ(console_.lines, (std::vector<std::string>{
                                BannerLine(), kSmbnetfsGoesOn, "1 records deleted.",
                                "This record will be removed with the next pack operation."}));
  EXPECT_NE(ReadWholeFile(dir_.File("agendas.dbf")), before_);
  // The override only lets the run go on; it does not switch locking off. The purge still takes
  // its locks, which keep out programs on this machine.
  EXPECT_GT(LockCalls(), 0u);
}

TEST_F(LockPlaceRunTest, APreviewListsSayingThatItKeepsNoStationOut) {
  EXPECT_EQ(Run(true, false), kExitSuccess);
  // An ASSERT, not an EXPECT: the lines below index up to 3, and reading past the end of a shorter
  // vector would be undefined.
  ASSERT_EQ(console_.lines.size(), 4u);
  EXPECT_EQ(console_.lines[1], kSmbnetfsPreview);
  EXPECT_EQ(console_.lines[3], "1 records would be deleted; none was marked.");
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), before_);
}

// SetUp has already put the table on fuse.smbnetfs, the place that gets a purge refused above.
// Here the same purge succeeds and prints no line about it, because CheckLockPlace returns before
// asking for the place when the table is not opened for sharing.
TEST_F(LockPlaceRunTest, ASingleUserTableTakesNoLocksAndIsNotAsked) {
  // A local drive without file sharing: no lock is ever taken, so where
  // they would be kept does not matter.
  dos_.SetDriveRemote(false);
  dos_.SetFileSharingInstalled(false);
  EXPECT_EQ(Run(false, false), kExitSuccess);
  EXPECT_EQ(console_.lines, (std::vector<std::string>{
                                BannerLine(), "1 records deleted.",
                                "This record will be removed with the next pack operation."}));
  EXPECT_EQ(LockCalls(), 0u);
}

// Services whose memo file alone lies where locks stay on this machine (as
// an agendas.dbt that is a symbolic link onto such a mount): every other
// name is answered by the services below.
class MemoElsewhereServices : public FaultDosServices {
 public:
  using FaultDosServices::FaultDosServices;
  // Returns 0 for the memo file, the code CheckLockPlace takes as a place found; any other code
  // would let the run go on without a verdict. The name is compared exactly, so only a question
  // asked with kAgendaMemoFile itself gets this answer.
  DosCode PlaceOfLocks(std::string_view name, LockPlace* place) override {
    if (name == kAgendaMemoFile) {
      *place = kSmbnetfs;
      return 0;
    }
    return FaultDosServices::PlaceOfLocks(name, place);
  }
};

// The memo file is judged by its own place, and only for a table that
// declares memos (version 83h or 8Bh): a table without them never opens it.
TEST(LockPlaceMemoTest, AMemoFileWhereLocksStayHereIsJudgedAsTheTableIs) {
  // The same sentences as for the table, with AGENDAS.DBT as the file named, so that the user sees
  // which of the two files lies in the wrong place.
  const std::string refused =
      "AGENDAS.DBT lies on fuse.smbnetfs, which keeps byte-range locks on this machine: stations "
      "on other machines would not be kept out. Run agenda-purge on the server that holds the "
      "table, or reach the table through a kernel SMB or NFS mount that sends byte-range locks. "
      "The table was not touched.";
  const std::string goes_on =
      "AGENDA_PURGE_LOCAL_LOCKS=1: the run goes on although AGENDAS.DBT lies on fuse.smbnetfs, "
      "which keeps byte-range locks on this machine; no station on another machine may use the "
      "table now.";
  const std::string preview =
      "AGENDAS.DBT lies on fuse.smbnetfs, which keeps byte-range locks on this machine: this "
      "preview keeps no station on another machine out, and lists records as it reads them, "
      "whatever such a station is changing.";
  const std::string count = "1 records deleted.";
  const std::string note = "This record will be removed with the next pack operation.";
  struct Case {
    const char* what;
    uint8_t version;
    bool preview;
    bool allowed;
    int status;
    std::vector<std::string> lines;  // after the banner, up to the count
  };
  // The row with version 0x03 has the same memo file in the same place as the others and no
  // override, yet must succeed without a warning. The two refused rows differ from it only in the
  // version byte, so it is this byte that decides whether the memo's place counts.
  const Case cases[] = {
      {"dBASE III with memos", 0x83, false, false, kExitFailure, {refused}},
      {"dBASE IV with memos", 0x8B, false, false, kExitFailure, {refused}},
      {"no memos: the memo file is never opened", 0x03, false, false, kExitSuccess, {count, note}},
      {"allowed", 0x83, false, true, kExitSuccess, {goes_on, count, note}},
      {"a preview",
       0x83,
       true,
       false,
       kExitSuccess,
       {preview, "2   ********** b", "1 records would be deleted; none was marked."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory and table for each row, since a purge that goes on changes the table and
    // would leave the next row a different one. The guard on the next line is declared later and
    // so is destroyed first, before the directory.
    TempDir dir;
    ScopedChdir in_dir(dir.path());
    TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}})
        .Version(c.version)
        .Record({"call", "a"})
        .Record({"**********", "b"})
        .WriteTo(dir.File("agendas.dbf"));
    ::agenda::testing::WriteWholeFile(dir.File("agendas.dbt"), ::agenda::testing::MemoFileBytes(1));
    const std::string before = ReadWholeFile(dir.File("agendas.dbf"));
    NativeDosServices native;
    // SetLockPlace is not called here, so kSmbnetfs comes in through the memo file's name alone.
    MemoElsewhereServices dos(native);
    ProgramHeap heap;
    RecordingConsole console;
    RecordingMessageBox box;
    PurgeEnvironment env{dos, heap, console, box};
    env.local_locks_allowed = c.allowed;

    EXPECT_EQ(c.preview ? RunPreview(env) : RunPurge(env), c.status);
    std::vector<std::string> lines = {BannerLine()};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    // Compares the whole output, so an extra line, such as a second one about the table's own
    // place, would fail the row as surely as a missing one.
    EXPECT_EQ(console.lines, lines);
    EXPECT_TRUE(box.lines.empty());
    // Only the refused purges are held to this: the rows that go on with a purge do lock and
    // write.
    if (c.status == kExitFailure) {
      // Refused before anything was locked or written.
      EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), before);
      EXPECT_EQ(dos.Calls(DosCallKind::kLock) + dos.Calls(DosCallKind::kLockWait), 0u);
      EXPECT_EQ(dos.Calls(DosCallKind::kWrite), 0u);
    }
  }
}

}  // namespace
}  // namespace agenda
