// The command as its users meet it on Linux, with other stations and a real
// terminal: a purge waiting at a record another station holds, Ctrl-C during
// that wait, and the error box in tmux.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/installed_tools.h"
#include "tests/support/other_station.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace agenda::testing {
namespace {

const std::string kMark = "**********";
const std::string kCountMany = "These records will be removed with the next pack operation.";

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

// A table past 2 GiB (a sparse file) while another station has it open and
// so holds a share slot: record 32768 reaches the slots. Its lock is never
// waited on; the run ends by itself, marks the records around it, and says
// which record it left and why.
TEST(PurgeCommandTest, RecordOverTheLockMapIsLeftAndTheRunEndsByItself) {
  constexpr uint16_t kLength = 65535;
  constexpr int32_t kRecords = 32770;
  TableBuilder table({{"KIND", 'C', 10}, {"REST", 'C', 255}});
  table.RecordLength(kLength).HeaderRecordCount(kRecords).NoEndMark();
  std::string marked(kLength, ' ');
  marked.replace(1, 10, kMark);
  const std::string header = table.Build();
  TempDir dir;
  const std::string path = dir.File("agendas.dbf");
  WriteWholeFile(path, header);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Every record is zeros but the first two and the last, which hold the mark.
  const auto offset = [&](int32_t n) {
    return static_cast<off_t>(header.size()) + static_cast<off_t>(n - 1) * kLength;
  };
  ASSERT_EQ(ftruncate(fd, offset(kRecords + 1)), 0);
  for (int32_t n : {1, 2, kRecords}) {
    ASSERT_EQ(pwrite(fd, marked.data(), marked.size(), offset(n)),
              static_cast<ssize_t>(marked.size()));
  }
  // The other station's share slot.
  ASSERT_TRUE(LockBytes(fd, 0x7FFF0001, 1, F_WRLCK));

  CommandResult result = RunCommand(dir.path(), {});

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(
      Lines(result.out),
      (std::vector<std::string>{BannerLine(), "3 records deleted.", kCountMany,
                                "Not done: record 32768 not read (Record number out of range)."}));
  for (int32_t n : {1, 2, kRecords}) {
    char flag = 0;
    ASSERT_EQ(pread(fd, &flag, 1, offset(n)), 1);
    EXPECT_EQ(flag, '*') << n;
  }
  close(fd);
}

// Another station holds record 4's lock. The purge marks records 1 and 3,
// then waits at record 4 until the lock goes, and then finishes the table.
class LockedRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = AgendaTable()
                 .Record({kMark, "one"})
                 .Record({"call", "two"})
                 .Record({kMark, "three"})
                 .Record({kMark, "four"})
                 .Record({"meeting", "five"})
                 .Record({kMark, "six"});
    WriteWholeFile(dir_.File("agendas.dbf"), table_.Build());
    station_.emplace(dir_.File("agendas.dbf"), table_, 4);
    ASSERT_TRUE(station_->held());
  }

  // Starts the purge and returns once it waits in the kernel for record 4's
  // lock, with records 1 and 3 marked on disk and nothing else.
  void StartAndWaitForTheBlock() {
    child_ = StartCommand(dir_.path(), {}, StandardInput::kDevNull);
    ASSERT_TRUE(station_->AwaitWaiter()) << "the purge never waited for record 4";
    EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), WithFlags(table_.Build(), table_, {1, 3}));
  }

  TempDir dir_;
  TableBuilder table_ = AgendaTable();
  std::optional<HeldRecord> station_;
  StartedCommand child_;
};

TEST_F(LockedRecordTest, PurgeWaitsAtTheRecordAndFinishesOnceReleased) {
  StartAndWaitForTheBlock();
  ASSERT_TRUE(station_->Release());

  CommandResult result = FinishCommand(child_);

  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "4 records deleted.", kCountMany}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")),
            WithFlags(table_.Build(), table_, {1, 3, 4, 6}));
}

TEST_F(LockedRecordTest, CtrlCWhileWaitingEndsWith255AndKeepsTheMarksMadeBefore) {
  StartAndWaitForTheBlock();
  ASSERT_EQ(kill(child_.pid, SIGINT), 0);

  CommandResult result = FinishCommand(child_);

  EXPECT_EQ(Lines(result.out), (std::vector<std::string>{BannerLine(), "^C"}));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), WithFlags(table_.Build(), table_, {1, 3}));
}

// A bound on the wait, by the option or by the environment, for the run and
// for the preview: record 4 is left once the bound has passed, named in the
// last line, and the walk goes on to the records after it; exit 1. The
// station never lets go during the run.
TEST_F(LockedRecordTest, WaitLimitLeavesTheHeldRecordNamesItAndGoesOn) {
  const auto not_done = [](const char* seconds) {
    return std::string("Not done: record 4 not read (held by another program past the wait ") +
           "limit of " + seconds + " s).";
  };
  struct LimitCase {
    std::vector<std::string> args;
    const char* variable;  // AGENDA_PURGE_WAIT_LIMIT; null: not set
    std::vector<std::string> lines;
    std::set<int> marked;
  };
  const std::vector<LimitCase> cases = {
      {{"--wait-limit=1"},
       nullptr,
       {BannerLine(), "3 records deleted.", kCountMany, not_done("1")},
       {1, 3, 6}},
      {{}, "1", {BannerLine(), "3 records deleted.", kCountMany, not_done("1")}, {1, 3, 6}},
      {{"--wait-limit=0"},
       "3600",
       {BannerLine(), "3 records deleted.", kCountMany, not_done("0")},
       {1, 3, 6}},
      {{"-n", "--wait-limit=1"},
       nullptr,
       {BannerLine(), "1   " + kMark + " one", "3   " + kMark + " three", "6   " + kMark + " six",
        "3 records would be deleted; none was marked.", not_done("1")},
       {}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) +
                 " AGENDA_PURGE_WAIT_LIMIT=" + (c.variable == nullptr ? "(unset)" : c.variable));
    WriteWholeFile(dir_.File("agendas.dbf"), table_.Build());
    if (c.variable == nullptr) {
      unsetenv("AGENDA_PURGE_WAIT_LIMIT");
    } else {
      setenv("AGENDA_PURGE_WAIT_LIMIT", c.variable, 1);
    }
    const auto started = std::chrono::steady_clock::now();
    CommandResult result = RunCommand(dir_.path(), c.args);
    const auto took = std::chrono::steady_clock::now() - started;
    unsetenv("AGENDA_PURGE_WAIT_LIMIT");

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Lines(result.out), c.lines);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), WithFlags(table_.Build(), table_, c.marked));
    // It did wait for the bound it was given, not for less.
    if (c.args.empty() || c.args.back() == "--wait-limit=1") {
      EXPECT_GE(took, std::chrono::seconds(1));
    }
  }
}

// The bound holds at the record count as well: a station holds the record
// count's bytes (as while it appends) when the run opens the table. The run
// and the preview leave it at the bound, read no header without its lock,
// say so in the words of a record left there, and touch nothing; exit 1.
TEST(PurgeCommandTest, WaitLimitAtTheRecordCountIsSaidAndNothingIsTouched) {
  const TableBuilder table = AgendaTable().Record({kMark, "one"}).Record({"call", "two"});
  TempDir dir;
  const std::string path = dir.File("agendas.dbf");
  WriteWholeFile(path, table.Build());
  const int station = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(station, 0);
  ASSERT_TRUE(LockBytes(station, 4, 4, F_WRLCK));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--wait-limit=1"},
                                               std::vector<std::string>{"-n", "--wait-limit=1"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto started = std::chrono::steady_clock::now();
    CommandResult result = RunCommand(dir.path(), args);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{BannerLine(),
                                        "Not done: the record count not read (held by another "
                                        "program past the wait limit of 1 s)."}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadWholeFile(path), table.Build());
    EXPECT_GE(took, std::chrono::seconds(1));
  }
  close(station);
}

// Off a terminal (both streams in files, as under cron), a wait that lasts
// the notice delay (lowered for the test from a minute) is told in one line
// on standard error, naming the record, while the run still waits; the run
// then ends as without once the station lets go.
TEST_F(LockedRecordTest, LongWaitOffATerminalIsToldOnceOnStandardError) {
  const std::string told =
      "agenda-purge: waiting at record 4 for 300 ms now: another program holds it.\n";
  setenv("AGENDA_PURGE_WAIT_NOTICE_MS", "300", 1);
  StartAndWaitForTheBlock();
  unsetenv("AGENDA_PURGE_WAIT_NOTICE_MS");
  const std::string err_path = child_.output->File("err");
  EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(err_path) == told; }))
      << ReadWholeFile(err_path);
  // Still waiting, and told once.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(station_->HasWaiter());
  ASSERT_TRUE(station_->Release());

  CommandResult result = FinishCommand(child_);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "4 records deleted.", kCountMany}));
  EXPECT_EQ(result.err, told);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")),
            WithFlags(table_.Build(), table_, {1, 3, 4, 6}));
}

// With no descriptor to spare (as under ulimit -n 4: the standard three and
// the table), no mark's commit can duplicate the handle; it closes and reopens
// the table instead, and that close gives back every lock of the handle,
// the share slot among them. The purge takes its slot back at once: while
// it waits at record 3 another station sees the slot held, and the run
// finishes the table once the record is free.
TEST(PurgeCommandTest, CommitWithoutASpareHandleKeepsTheShareSlot) {
#if defined(__SANITIZE_ADDRESS__)
  // Their run-time opens descriptors of its own, which the limit refuses.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  TempDir dir;
  const TableBuilder table = AgendaTable()
                                 .Record({kMark, "one"})
                                 .Record({kMark, "two"})
                                 .Record({kMark, "three"})
                                 .Record({"call", "four"});
  const std::string path = dir.File("agendas.dbf");
  WriteWholeFile(path, table.Build());
  HeldRecord station(path, table, 3);
  ASSERT_TRUE(station.held());

  Launch launch;
  launch.in_child = [] {
    // Room for the table's descriptor and not one more, whatever else the
    // child holds at its exec.
    const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest_free < 0) return false;
    close(lowest_free);
    const rlim_t limit = static_cast<rlim_t>(lowest_free) + 1;
    const struct rlimit one_more = {limit, limit};
    return setrlimit(RLIMIT_NOFILE, &one_more) == 0;
  };
  StartedCommand child = StartCommand(dir.path(), {}, launch);
  ASSERT_TRUE(station.AwaitWaiter()) << "the purge never waited for record 3";
  EXPECT_EQ(ReadWholeFile(path), WithFlags(table.Build(), table, {1, 2}));
  // Slot 0, the purge's; nothing else of the lock map.
  EXPECT_EQ(ProbeFromOtherStation(path, {{0x7FFF0001, 1}, {0x7FFF0002, 99}, {4, 4}}), "HFF");

  ASSERT_TRUE(station.Release());
  CommandResult result = FinishCommand(child);

  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "3 records deleted.", kCountMany}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadWholeFile(path), WithFlags(table.Build(), table, {1, 2, 3}));
}

}  // namespace
}  // namespace agenda::testing

namespace agenda::testing {
namespace {

// How long the command in the pane may take to get somewhere.
constexpr auto kPanePatience = std::chrono::seconds(60);

bool Shows(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// Whether the box is up: its button, drawn below the report, shows.
bool ShowsButton(const std::string& screen) { return Shows(screen, "[ OK ]"); }

class PurgeBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = TmuxMissing(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(PurgeBoxTest, MissingMemoFileShowsTheBoxAndEndsWith1AfterEnter) {
  TempDir dir;
  TableBuilder({{"KIND", 'C', 10}, {"NOTE", 'M', 10}})
      .Version(0x83)
      .Record({kMark, "         1"})
      .WriteTo(dir.File("agendas.dbf"));
  const std::string before = ReadWholeFile(dir.File("agendas.dbf"));
  TmuxPane tmux(kPanePatience);
  const std::string status_file = tmux.File("status");
  const std::string shell =
      "cd " + dir.path() + " && " + BinaryPath("agenda-purge") + "; echo $? > " + status_file;
  ASSERT_TRUE(tmux.Start({"sh", "-c", shell}));

  const std::string screen = tmux.WaitFor(ShowsButton);
  ASSERT_TRUE(Shows(screen, "DBFInitAllocDBT")) << "no box came up; the screen:\n" << screen;
  EXPECT_NE(screen.find("File Not Found"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Error"), std::string::npos) << screen;
  EXPECT_NE(screen.find("OK"), std::string::npos) << screen;
  EXPECT_NE(screen.find("DBF: agendas"), std::string::npos) << screen;
  EXPECT_FALSE(std::filesystem::exists(status_file)) << "the command did not wait for OK";

  ASSERT_TRUE(tmux.SendKeys({"Enter"}));

  const std::optional<int> status = WaitForStatus(status_file, kPanePatience);
  ASSERT_TRUE(status.has_value()) << "the command did not end after Enter";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), before);
}

// The box on a terminal whose standard error goes to a device that takes no
// byte: the report the box also writes there for a log is lost, so once OK
// is pressed the screen says so below the report kept in view, and the run
// ends with 1 as after any report.
TEST_F(PurgeBoxTest, ReportLostOnStandardErrorIsSaidBelowTheBox) {
  TempDir dir;
  TableBuilder({{"KIND", 'C', 10}, {"NOTE", 'M', 10}})
      .Version(0x83)
      .Record({kMark, "         1"})
      .WriteTo(dir.File("agendas.dbf"));
  TmuxPane tmux(kPanePatience);
  const std::string status_file = tmux.File("status");
  // The pane stays once the command is over, so that its last lines can be
  // read.
  const std::string shell = "cd " + dir.path() + " && " + BinaryPath("agenda-purge") +
                            " 2>/dev/full; echo $? > " + status_file + "; sleep 600";
  ASSERT_TRUE(tmux.Start({"sh", "-c", shell}));
  const std::string boxed = tmux.WaitFor(ShowsButton);
  ASSERT_TRUE(Shows(boxed, "DBFInitAllocDBT")) << "no box came up; the screen:\n" << boxed;

  ASSERT_TRUE(tmux.SendKeys({"Enter"}));

  const std::optional<int> status = WaitForStatus(status_file, kPanePatience);
  ASSERT_TRUE(status.has_value()) << "the command did not end after Enter";
  EXPECT_EQ(*status, 1);
  const std::string lost = "agenda-purge: write error on standard error: No space left on device";
  // The run's last line: once it shows, so does everything before it.
  const std::string screen =
      tmux.WaitFor([&](const std::string& s) { return Shows(s, lost); }, /*joined=*/true);
  ASSERT_TRUE(Shows(screen, lost)) << screen;
  EXPECT_LT(screen.find("DBF: agendas"), screen.find(lost)) << screen;
}

// A table too short for its own header, on a terminal: while the box waits
// for Enter, no lock of the failed open is left, so no other station waits
// on a table that nobody uses.
TEST_F(PurgeBoxTest, FailedOpenHoldsNoLockWhileTheBoxIsUp) {
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), std::string(20, '\x03'));
  TmuxPane tmux(kPanePatience);
  const std::string status_file = tmux.File("status");
  const std::string shell =
      "cd " + dir.path() + " && " + BinaryPath("agenda-purge") + "; echo $? > " + status_file;
  ASSERT_TRUE(tmux.Start({"sh", "-c", shell}));

  const std::string screen = tmux.WaitFor(ShowsButton);
  ASSERT_TRUE(Shows(screen, "DBFInitAllocateDBF")) << "no box came up; the screen:\n" << screen;
  EXPECT_NE(screen.find("Disk Read Error"), std::string::npos) << screen;
  EXPECT_FALSE(std::filesystem::exists(status_file)) << "the command did not wait for OK";
  // The record-count bytes, the share-test byte and every share slot.
  EXPECT_EQ(
      ProbeFromOtherStation(dir.File("agendas.dbf"), {{4, 4}, {0x7FFF0065, 1}, {0x7FFF0001, 100}}),
      "FFF");

  ASSERT_TRUE(tmux.SendKeys({"Enter"}));
  const std::optional<int> status = WaitForStatus(status_file, kPanePatience);
  ASSERT_TRUE(status.has_value()) << "the command did not end after Enter";
  EXPECT_EQ(*status, 1);
}

// Ctrl-C typed on the terminal while the purge waits for a record's lock:
// the terminal echoes it, so the program adds only the line break, and the
// screen shows one "^C".
TEST_F(PurgeBoxTest, CtrlCTypedWhileWaitingShowsOneCaret) {
  TempDir dir;
  TableBuilder table = AgendaTable().Record({kMark, "one"}).Record({kMark, "two"});
  WriteWholeFile(dir.File("agendas.dbf"), table.Build());
  HeldRecord station(dir.File("agendas.dbf"), table, 2);
  ASSERT_TRUE(station.held());
  TmuxPane tmux(kPanePatience);
  const std::string status_file = tmux.File("status");
  const std::string shell = "cd " + dir.path() + " && TERM=xterm " + BinaryPath("agenda-purge") +
                            "; echo $? > " + status_file + "; exec sleep 600";
  // bash, not sh: it goes on after a child that handled the Ctrl-C and ended
  // by itself, where dash ends with the child.
  ASSERT_TRUE(tmux.Start({"bash", "-c", shell}));
  ASSERT_TRUE(station.AwaitWaiter()) << "the purge never waited for record 2";

  ASSERT_TRUE(tmux.SendKeys({"C-c"}));

  const std::optional<int> status = WaitForStatus(status_file, kPanePatience);
  ASSERT_TRUE(status.has_value()) << "the command did not end after Ctrl-C";
  EXPECT_EQ(*status, 255);
  // Where the wait's line showed, the echo stood behind it, and the line
  // goes with it before the program writes its own "^C": either way the
  // program's last line break follows one "^C" below the banner.
  const std::string screen =
      tmux.WaitFor([](const std::string& s) { return Shows(s, BannerLine() + "\n^C\n"); });
  size_t carets = 0;
  for (size_t at = screen.find("^C"); at != std::string::npos; at = screen.find("^C", at + 1)) {
    ++carets;
  }
  EXPECT_EQ(carets, 1u) << screen;
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(table.Build(), table, {1}));
}

// While the purge or the preview waits at a record another station holds,
// the table is renamed over by an unmarked copy (as an editor that saves by
// write-and-rename does), or removed. The walk finishes on the file it has
// open, and the count, which would stand for the table now under the name,
// gives way to a line that says what happened: exit 1, and the copy keeps
// every byte.
TEST(PurgeCommandTest, TableReplacedDuringTheWaitIsNoCountOfTheTable) {
  const TableBuilder table = AgendaTable()
                                 .Record({kMark, "one"})
                                 .Record({"call", "two"})
                                 .Record({kMark, "three"})
                                 .Record({kMark, "four"})
                                 .Record({"meeting", "five"})
                                 .Record({kMark, "six"});
  const std::string copy = AgendaTable().Record({"call", "saved by the editor"}).Build();
  struct Case {
    std::string name;
    bool preview;
    bool removed;  // removed rather than renamed over
    std::string last_line;
  };
  const std::string replaced = "AGENDAS.DBF was replaced or removed during the ";
  const std::string run_line =
      replaced +
      "run: what it marked (4 records) went to the file it had open, not to AGENDAS.DBF.";
  const std::string preview_line =
      replaced + "preview: the 4 records listed are those of the file it had open.";
  const std::vector<Case> cases = {
      {"run, renamed over", false, false, run_line},
      {"run, removed", false, true, run_line},
      {"preview, renamed over", true, false, preview_line},
      {"preview, removed", true, true, preview_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("agendas.dbf");
    WriteWholeFile(path, table.Build());
    HeldRecord station(path, table, 4);
    ASSERT_TRUE(station.held());
    StartedCommand command = StartCommand(
        dir.path(), c.preview ? std::vector<std::string>{"-n"} : std::vector<std::string>{},
        StandardInput::kDevNull);
    ASSERT_TRUE(station.AwaitWaiter()) << "the command never waited for record 4";
    if (c.removed) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    } else {
      WriteWholeFile(dir.File("agendas.new"), copy);
      ASSERT_EQ(rename(dir.File("agendas.new").c_str(), path.c_str()), 0);
    }
    ASSERT_TRUE(station.Release());

    CommandResult result = FinishCommand(command);

    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = Lines(result.out);
    // The banner, the four records a preview lists, and the line.
    ASSERT_EQ(lines.size(), c.preview ? 6u : 2u) << result.out;
    EXPECT_EQ(lines.front(), BannerLine());
    EXPECT_EQ(lines.back(), c.last_line);
    EXPECT_EQ(result.err, "");
    if (!c.removed) {
      EXPECT_EQ(ReadWholeFile(path), copy);
    }
    // The file the walk had open, read through the station's own handle.
    const std::string expected =
        c.preview ? table.Build() : WithFlags(table.Build(), table, {1, 3, 4, 6});
    std::string open_file(expected.size() + 1, '\0');
    EXPECT_EQ(pread(station.fd(), open_file.data(), open_file.size(), 0),
              static_cast<ssize_t>(expected.size()));
    open_file.resize(expected.size());
    EXPECT_EQ(open_file, expected);
  }
}

// A file size limit refuses every mark past it, as a full disk does: the
// box comes up once, naming the first record and keeping "Process:" on the
// row of its name; after OK its line stays on the screen below the banner;
// the other refused marks bring no box and are named in the last line.
TEST_F(PurgeBoxTest, RefusedMarksShowOneBoxNamingTheRecordAndTheRestGoToTheLastLine) {
  TempDir dir;
  TableBuilder table({{"KIND", 'C', 10}, {"REST", 'C', 250}, {"MORE", 'C', 40}});
  const std::set<int> marks = {1, 2, 30, 35, 40};
  for (int n = 1; n <= 40; ++n) table.Record({marks.count(n) != 0 ? kMark : "call", "x", "y"});
  constexpr uint32_t kLimit = 8192;
  ASSERT_LT(RecordOffset(table, 3), kLimit);
  ASSERT_GT(RecordOffset(table, 30), kLimit);
  WriteWholeFile(dir.File("agendas.dbf"), table.Build());
  TmuxPane tmux(kPanePatience);
  const std::string status_file = tmux.File("status");
  // bash counts ulimit -f in KiB.
  const std::string shell = "cd " + dir.path() + " && ulimit -f 8 && TERM=xterm " +
                            BinaryPath("agenda-purge") + "; echo $? > " + status_file +
                            "; exec sleep 600";
  ASSERT_TRUE(tmux.Start({"bash", "-c", shell}, 80, 30));

  std::string screen = tmux.WaitFor([](const std::string& s) { return Shows(s, "[ OK ]"); });
  ASSERT_TRUE(Shows(screen, "[ OK ]")) << screen;
  EXPECT_NE(screen.find("Disk Write Error"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Process: DeleteRecord"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Record: 30"), std::string::npos) << screen;

  ASSERT_TRUE(tmux.SendKeys({"Enter"}));

  // No second box: the run ends without another key.
  const std::optional<int> status = WaitForStatus(status_file, kPanePatience);
  ASSERT_TRUE(status.has_value()) << tmux.Capture();
  EXPECT_EQ(*status, 1);
  const std::string last = "record 40 not marked (Disk Write Error).";
  screen = tmux.WaitFor([&](const std::string& s) { return Shows(s, last); }, /*joined=*/true);
  EXPECT_EQ(screen.find("[ OK ]"), std::string::npos) << screen;
  const std::string report = Report("Disk Write Error", 101, "DeleteRecord", 30);
  const std::string lines = BannerLine() + "\n" + report + "\n2 records deleted.\n" + kCountMany +
                            "\nNot done: record 30 not marked (Disk Write Error); record 35 not "
                            "marked (Disk Write Error); record 40 not marked (Disk Write "
                            "Error).\n";
  EXPECT_NE(screen.find(lines), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Record: 35"), std::string::npos) << screen;
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(table.Build(), table, {1, 2}));
}

// A record another station takes while the purge has it read but not yet
// marked, and holds past the wait limit: its mark is left and named in the
// last line, with no box and no report on standard error, as a record held
// at its read is. The station takes it while the box of an earlier failed
// mark (a file size limit) is up, after the walk read the whole table in
// one run: the later mark alone meets the lock.
TEST_F(PurgeBoxTest, MarkHeldPastTheWaitLimitBringsNoBoxAndNoReport) {
  TempDir dir;
  TableBuilder table({{"KIND", 'C', 10}, {"REST", 'C', 250}, {"MORE", 'C', 40}});
  const std::set<int> marks = {1, 2, 30, 35};
  for (int n = 1; n <= 40; ++n) table.Record({marks.count(n) != 0 ? kMark : "call", "x", "y"});
  constexpr uint32_t kLimit = 8192;
  ASSERT_LT(RecordOffset(table, 3), kLimit);
  ASSERT_GT(RecordOffset(table, 30), kLimit);
  const std::string path = dir.File("agendas.dbf");
  WriteWholeFile(path, table.Build());
  TmuxPane tmux(kPanePatience);
  const std::string status_file = tmux.File("status");
  const std::string err_file = tmux.File("err");
  // bash counts ulimit -f in KiB.
  const std::string shell = "cd " + dir.path() + " && ulimit -f 8 && TERM=xterm " +
                            BinaryPath("agenda-purge") + " --wait-limit=1 2>" + err_file +
                            "; echo $? > " + status_file + "; exec sleep 600";
  ASSERT_TRUE(tmux.Start({"bash", "-c", shell}, 80, 30));
  std::string screen = tmux.WaitFor(ShowsButton);
  ASSERT_TRUE(Shows(screen, "Record: 30")) << screen;

  HeldRecord station(path, table, 35);
  ASSERT_TRUE(station.held());
  ASSERT_TRUE(tmux.SendKeys({"Enter"}));

  // No box at record 35: the run ends without another key.
  const std::optional<int> status = WaitForStatus(status_file, kPanePatience);
  ASSERT_TRUE(status.has_value()) << tmux.Capture();
  EXPECT_EQ(*status, 1);
  const std::string last =
      "Not done: record 30 not marked (Disk Write Error); record 35 not "
      "marked (held by another program past the wait limit of 1 s).";
  screen = tmux.WaitFor([&](const std::string& s) { return Shows(s, last); }, /*joined=*/true);
  EXPECT_TRUE(Shows(screen, last)) << screen;
  EXPECT_FALSE(ShowsButton(screen)) << screen;
  EXPECT_FALSE(Shows(screen, "Record: 35")) << screen;
  // Standard error has the report of record 30, the one failure, alone.
  EXPECT_EQ(ReadWholeFile(err_file), Report("Disk Write Error", 101, "DeleteRecord", 30) + "\n");
  EXPECT_EQ(ReadWholeFile(path), WithFlags(table.Build(), table, {1, 2}));
}

}  // namespace
}  // namespace agenda::testing
