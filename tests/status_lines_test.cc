// The status line of a lock wait and the progress line of a walk, as a user
// at a terminal meets them (the command in a tmux pane, another station a
// real process holding a record's lock), and their absence wherever standard
// error is not a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/doubles/forked_child.h"
#include "tests/purge_command_support.h"
#include "tests/support/installed_tools.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace agenda::testing {
namespace {

const std::string kMark = "**********";
const std::string kCountMany = "These records will be removed with the next pack operation.";
// The wait line begins so, and names the range after it.
const std::string kWaitStart = "Ctrl-C ends waiting at ";
const std::string kAnotherHolds = "another program holds it.";
const char kProgressPattern[] = "[0-9]+ of [0-9]+ records, [0-9]+ marked, [0-9]+ records/s";

// How long anything may take before the test counts it as hung.
constexpr std::chrono::seconds kDeadline{20};

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

bool Shows(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// Whether the screen shows text: a predicate for TmuxPane::WaitFor.
std::function<bool(const std::string&)> Showing(const std::string& text) {
  return [text](const std::string& screen) { return Shows(screen, text); };
}

// The pane's command: the purge in dir with the environment given, its exit
// status written to dir's "status", then a shell that keeps the pane.
std::string PurgeInPane(const TempDir& dir, const std::string& environment,
                        const std::string& redirect = "") {
  return "cd " + ShellQuoted(dir.path()) + " && env TERM=screen " + environment + " " +
         ShellQuoted(BinaryPath("agenda-purge")) + " " + redirect +
         "; echo $? > status; exec sleep 600";
}

// Another station: a process of its own that holds record's lock from its
// start until it is told to let go.
class Station {
 public:
  Station(const std::string& path, uint32_t offset, uint32_t length)
      : child_([path, offset, length](ForkedChild& self) {
          int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
          if (fd < 0 || !LockBytes(fd, offset, length, F_WRLCK)) return 1;
          self.Send('L');
          self.Receive();  // let go, or the test is gone
          return LockBytes(fd, offset, length, F_UNLCK) ? 0 : 1;
        }) {}
  // True once the record is locked.
  bool Holding() { return child_.Receive() == 'L'; }
  // Lets the record go; the station's exit code.
  int Release() {
    child_.Send('G');
    return child_.Wait();
  }

 private:
  ForkedChild child_;
};

class StatusLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = TmuxMissing(); !why.empty()) GTEST_SKIP() << why;
  }
};

// A wait at a range another station holds (record k, the record count read
// at the open) shows a line that names it, says who holds it and how Ctrl-C
// ends the wait; once the station lets go, the line goes and the run ends
// as it does without.
TEST_F(StatusLinesTest, WaitAtAHeldRangeShowsALineNamingItThatGoesWhenTheWaitEnds) {
  TableBuilder table = AgendaTable()
                           .Record({kMark, "one"})
                           .Record({"call", "two"})
                           .Record({kMark, "three"})
                           .Record({"meeting", "four"});
  struct HeldRange {
    const char* waiting_at;
    uint32_t offset;
    uint32_t length;
  };
  const std::vector<HeldRange> cases = {
      {"record 3", RecordOffset(table, 3), table.record_length()},
      {"record 1", RecordOffset(table, 1), table.record_length()},
      {"the record count", 4, 4},
  };
  for (const HeldRange& c : cases) {
    SCOPED_TRACE(c.waiting_at);
    TempDir dir;
    table.WriteTo(dir.File("agendas.dbf"));
    Station station(dir.File("agendas.dbf"), c.offset, c.length);
    ASSERT_TRUE(station.Holding());

    TmuxPane pane(kDeadline);
    ASSERT_TRUE(pane.StartLogged(PurgeInPane(dir, ""), dir.File("pane.log")));
    std::string waiting = kWaitStart;
    waiting.append(c.waiting_at).append(": ").append(kAnotherHolds);
    std::string screen = pane.WaitFor([&](const std::string& s) { return Shows(s, waiting); });
    ASSERT_TRUE(Shows(screen, waiting)) << screen;
    EXPECT_FALSE(Shows(screen, "records deleted.")) << screen;

    EXPECT_EQ(station.Release(), 0);
    std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
    // The run's last line: once it shows, so does everything before it.
    screen = pane.WaitFor(Showing(kCountMany));
    ASSERT_TRUE(status.has_value()) << screen;
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(Shows(screen, kWaitStart)) << screen;
    // The count line stands right below the banner, at the start of its row.
    const std::string lines = BannerLine() + "\n2 records deleted.\n" + kCountMany + "\n";
    EXPECT_TRUE(Shows(screen, lines)) << screen;
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(table.Build(), table, {1, 3}));
  }
}

// A station's lease on the table (a kernel oplock, as Samba keeps them) that
// it gives back only when told: the open's wait shows the line naming the
// table, and once the lease is given back the line goes and the run ends as
// it does without.
TEST_F(StatusLinesTest, WaitForALeaseAtTheOpenShowsALineNamingTheTable) {
  TempDir dir;
  TableBuilder table = AgendaTable().Record({kMark, "one"}).Record({"call", "two"});
  table.WriteTo(dir.File("agendas.dbf"));
  const std::string path = dir.File("agendas.dbf");
  ForkedChild holder([path](ForkedChild& self) {
    signal(SIGIO, SIG_IGN);  // the break's notice, whose default ends a process
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return 1;
    self.Send('L');
    self.Receive();  // give it back, or the test is gone
    return fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 1;
  });
  ASSERT_EQ(holder.Receive(), 'L');

  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.StartLogged(PurgeInPane(dir, ""), dir.File("pane.log")));
  const std::string waiting = "Ctrl-C ends waiting at AGENDAS.DBF: " + kAnotherHolds;
  std::string screen = pane.WaitFor(Showing(waiting));
  ASSERT_TRUE(Shows(screen, waiting)) << screen;

  holder.Send('G');
  EXPECT_EQ(holder.Wait(), 0);
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  screen = pane.WaitFor(Showing("This record will be removed with the next pack operation."));
  ASSERT_TRUE(status.has_value()) << screen;
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(Shows(screen, "ends waiting at")) << screen;
  EXPECT_TRUE(Shows(screen, BannerLine() + "\n1 records deleted.\n")) << screen;
  EXPECT_EQ(ReadWholeFile(path), WithFlags(table.Build(), table, {1}));
}

// Ctrl-C while the line shows: the line goes, "^C" stands once, the exit
// code is 255, and the mark made before the wait stays.
TEST_F(StatusLinesTest, CtrlCDuringAShownWaitErasesTheLineAndEndsWith255) {
  constexpr int kHeld = 2;
  TempDir dir;
  TableBuilder table = AgendaTable().Record({kMark, "one"}).Record({kMark, "two"});
  table.WriteTo(dir.File("agendas.dbf"));
  Station station(dir.File("agendas.dbf"), RecordOffset(table, kHeld), table.record_length());
  ASSERT_TRUE(station.Holding());

  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.StartLogged(PurgeInPane(dir, ""), dir.File("pane.log")));
  const std::string waiting = kWaitStart + "record " + std::to_string(kHeld) + ": " + kAnotherHolds;
  std::string screen = pane.WaitFor([&](const std::string& s) { return Shows(s, waiting); });
  ASSERT_TRUE(Shows(screen, waiting)) << screen;
  pane.SendKeys({"C-c"});

  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 255);
  // The terminal's echo of the key shows "^C" too, behind the line before
  // the line goes: the program's own "^C" is its last line.
  screen = pane.WaitFor(Showing(BannerLine() + "\n^C\n"));
  EXPECT_FALSE(Shows(screen, kWaitStart)) << screen;
  EXPECT_TRUE(Shows(screen, BannerLine() + "\n^C\n")) << screen;
  EXPECT_EQ(screen.find("^C"), screen.rfind("^C")) << screen;
  EXPECT_FALSE(Shows(screen, "records deleted.")) << screen;
  EXPECT_EQ(station.Release(), 0);
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(table.Build(), table, {1}));
}

// The wait line through Ctrl-Z and a narrowed terminal, in an interactive
// shell with job control: Ctrl-Z erases it before the shell says "Stopped",
// fg draws it again; a terminal narrowed below the line (tmux rewraps the
// line into rows) has every row of it erased and the line drawn again
// within the new width. Once the station lets go the run ends as without,
// and nothing of the line stays.
TEST_F(StatusLinesTest, WaitLineFollowsCtrlZAndANarrowedTerminal) {
  constexpr int kHeld = 2;
  TempDir dir;
  TableBuilder table = AgendaTable().Record({kMark, "one"}).Record({kMark, "two"});
  table.WriteTo(dir.File("agendas.dbf"));
  Station station(dir.File("agendas.dbf"), RecordOffset(table, kHeld), table.record_length());
  ASSERT_TRUE(station.Holding());

  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.StartLogged("cd " + ShellQuoted(dir.path()) +
                                   " && exec env PS1='$ ' TERM=screen bash --norc --noprofile -i",
                               dir.File("pane.log")));
  // Whether the shell prompts, nothing typed yet, on a row below text.
  const auto prompts_below = [](const std::string& s, const std::string& text) {
    const size_t at = s.find(text);
    return at != std::string::npos && Shows("\n" + s.substr(at), "\n$\n");
  };
  std::string screen = pane.WaitFor([&](const std::string& s) { return prompts_below(s, ""); });
  ASSERT_TRUE(prompts_below(screen, "")) << screen;
  // The command is the shell's job by itself: the shell says "Stopped" once
  // the command has stopped, which it does only after its line is erased. A
  // job of more processes (a subshell around the command) is stopped as
  // soon as its first process is, and the shell's "Stopped" races the
  // erasure. The exit status is the one fg hands back: the command's at its
  // end, not that of its stop.
  pane.SendKeys({ShellQuoted(BinaryPath("agenda-purge")), "Enter"});
  const std::string waiting = kWaitStart + "record 2: " + kAnotherHolds;
  screen = pane.WaitFor([&](const std::string& s) { return Shows(s, waiting); });
  ASSERT_TRUE(Shows(screen, waiting)) << screen;

  pane.SendKeys({"C-z"});
  // What comes next is typed once the shell prompts again.
  screen = pane.WaitFor([&](const std::string& s) { return prompts_below(s, "Stopped"); });
  ASSERT_TRUE(Shows(screen, "Stopped")) << screen;
  EXPECT_FALSE(Shows(screen, kWaitStart)) << screen;
  EXPECT_TRUE(Shows(screen, BannerLine() + "\n")) << screen;

  const std::string fg = "fg; echo $? > status";
  pane.SendKeys({fg, "Enter"});
  screen = pane.WaitFor([&](const std::string& s) {
    return Shows(s, fg + "\n") && Shows(s.substr(s.find(fg + "\n")), waiting);
  });
  ASSERT_TRUE(Shows(screen, fg + "\n")) << screen;
  ASSERT_TRUE(Shows(screen.substr(screen.find(fg + "\n")), waiting)) << screen;

  pane.Tmux({"resize-window", "-t", "run", "-x", "40"});
  // Cut after the last whole part within 39 columns, the colon dropped: how
  // to end the wait and where it is stay.
  const std::string cut = kWaitStart + "record 2";
  screen = pane.WaitFor(
      [&](const std::string& s) { return Shows(s, cut + "\n") && !Shows(s, "holds it."); });
  EXPECT_TRUE(Shows(screen, cut + "\n")) << screen;
  // Nothing of the rows the wider line was rewrapped into.
  EXPECT_FALSE(Shows(screen, "another")) << screen;
  EXPECT_FALSE(Shows(screen, "holds it.")) << screen;

  EXPECT_EQ(station.Release(), 0);
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  // The run's last line, which the narrow terminal wraps: rows joined.
  screen = pane.WaitFor(Showing(kCountMany), /*joined=*/true);
  ASSERT_TRUE(status.has_value()) << screen;
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(Shows(screen, kWaitStart)) << screen;
  EXPECT_FALSE(Shows(screen, "another program")) << screen;
  EXPECT_TRUE(Shows(screen, "\n2 records deleted.\n")) << screen;
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), WithFlags(table.Build(), table, {1, 2}));
}

// In a console of 40 columns from the start both lines are cut after their
// last whole part within 39 columns, and keep what matters: the progress
// line how far the walk is and what it marked (no number cut off in its
// middle, none without its unit: the rate goes whole), the wait line how to
// end the wait and where it is. Everything of them goes before the count.
TEST_F(StatusLinesTest, NarrowConsoleKeepsWhatMattersOfBothLines) {
  constexpr int kRecords = 30000;
  constexpr int kHeld = 25000;
  TempDir dir;
  TableBuilder table = AgendaTable();
  for (int i = 1; i <= kRecords; ++i) table.Record({i % 1000 == 0 ? kMark : "call", "x"});
  table.WriteTo(dir.File("agendas.dbf"));
  Station station(dir.File("agendas.dbf"), RecordOffset(table, kHeld), table.record_length());
  ASSERT_TRUE(station.Holding());

  TmuxPane pane(kDeadline);
  // The terminal the command sees is 40 columns wide (the pane stays wider,
  // so that what it wrote shows as written).
  ASSERT_TRUE(
      pane.StartLogged("stty cols 40 && " + PurgeInPane(dir, "AGENDA_PURGE_PROGRESS_DELAY_MS=0"),
                       dir.File("pane.log")));
  const std::string waiting = kWaitStart + "record " + std::to_string(kHeld);
  std::string screen = pane.WaitFor(Showing(waiting + "\n"));
  ASSERT_TRUE(Shows(screen, waiting + "\n")) << screen;
  EXPECT_FALSE(Shows(screen, "another")) << screen;

  EXPECT_EQ(station.Release(), 0);
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  screen = pane.WaitFor(Showing(kCountMany));
  ASSERT_TRUE(status.has_value()) << screen;
  EXPECT_EQ(*status, 0);
  const std::string log = pane.WaitForLog(Showing(kCountMany));
  std::smatch shown;
  ASSERT_TRUE(
      std::regex_search(log, shown, std::regex("[0-9]+ of 30000 records, [0-9]+ marked[^,0-9]")))
      << log.substr(0, 2000);
  EXPECT_LE(shown.str().size() - 1, 39u) << shown.str();
  EXPECT_FALSE(Shows(log, "records/s")) << log.substr(0, 2000);
  EXPECT_FALSE(Shows(log, "another program")) << log.substr(0, 2000);
  EXPECT_FALSE(Shows(screen, kWaitStart)) << screen;
  EXPECT_FALSE(Shows(screen, " marked")) << screen;
  EXPECT_TRUE(Shows(screen, BannerLine() + "\n30 records deleted.\n" + kCountMany + "\n"))
      << screen;
}

// A walk longer than the delay (lowered for the test) shows its progress
// line on the way, and none of it is left on the screen at the end.
TEST_F(StatusLinesTest, LongWalkShowsProgressAndErasesItBeforeTheCount) {
  constexpr int kRecords = 30000;
  TempDir dir;
  TableBuilder table = AgendaTable();
  for (int i = 1; i <= kRecords; ++i) table.Record({i % 1000 == 0 ? kMark : "call", "x"});
  table.WriteTo(dir.File("agendas.dbf"));

  TmuxPane pane(kDeadline);
  ASSERT_TRUE(
      pane.StartLogged(PurgeInPane(dir, "AGENDA_PURGE_PROGRESS_DELAY_MS=0"), dir.File("pane.log")));
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  std::string screen = pane.WaitFor(Showing(kCountMany));
  ASSERT_TRUE(status.has_value()) << screen;
  EXPECT_EQ(*status, 0);

  const std::string log = pane.WaitForLog(Showing(kCountMany));
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(log, shown, std::regex(kProgressPattern))) << log.substr(0, 2000);
  EXPECT_TRUE(Shows(shown.str(), " of " + std::to_string(kRecords) + " records, ")) << shown.str();
  EXPECT_FALSE(Shows(screen, "records/s")) << screen;
  const std::string lines = BannerLine() + "\n30 records deleted.\n" + kCountMany + "\n";
  EXPECT_TRUE(Shows(screen, lines)) << screen;
}

// The preview's progress line counts the records it found: it marks none.
TEST_F(StatusLinesTest, LongPreviewShowsWhatItFoundNotMarked) {
  constexpr int kRecords = 30000;
  TempDir dir;
  TableBuilder table = AgendaTable();
  for (int i = 1; i <= kRecords; ++i) table.Record({i % 3000 == 0 ? kMark : "call", "x"});
  table.WriteTo(dir.File("agendas.dbf"));

  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.StartLogged(PurgeInPane(dir, "AGENDA_PURGE_PROGRESS_DELAY_MS=0", "-n"),
                               dir.File("pane.log")));
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  std::string screen = pane.WaitFor(Showing("none was marked."));
  ASSERT_TRUE(status.has_value()) << screen;
  EXPECT_EQ(*status, 0);

  const std::string log = pane.WaitForLog(Showing("none was marked."));
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(
      log, shown, std::regex("[0-9]+ of 30000 records, [0-9]+ found, [0-9]+ records/s")))
      << log.substr(0, 2000);
  EXPECT_FALSE(Shows(log, " marked, ")) << log.substr(0, 2000);
  EXPECT_FALSE(Shows(screen, "records/s")) << screen;
  EXPECT_TRUE(Shows(screen, "\n10 records would be deleted; none was marked.\n")) << screen;
}

// With standard error not a terminal (a file, here inside the same pane, and
// with both standard streams in files), a wait and a long walk add nothing
// anywhere: the output is the run's lines as ever, and standard error stays
// empty.
TEST_F(StatusLinesTest, StandardErrorNotATerminalSeesNothingOfEitherLine) {
  constexpr int kHeld = 2;
  const std::string quiet = "AGENDA_PURGE_PROGRESS_DELAY_MS=0";
  TempDir dir;
  TableBuilder table = AgendaTable();
  for (int i = 1; i <= 5000; ++i) table.Record({i == 1 || i == 4000 ? kMark : "call", "x"});
  table.WriteTo(dir.File("agendas.dbf"));
  const std::string expected = BannerLine() + "\n2 records deleted.\n" + kCountMany + "\n";

  // In the pane, only standard error goes to a file.
  {
    Station station(dir.File("agendas.dbf"), RecordOffset(table, kHeld), table.record_length());
    ASSERT_TRUE(station.Holding());
    TmuxPane pane(kDeadline);
    ASSERT_TRUE(pane.StartLogged(PurgeInPane(dir, quiet, "2>err.txt"), dir.File("pane.log")));
    ASSERT_TRUE(WaitUntil(
        [&] { return HasBlockedLockWaiter(dir.File("agendas.dbf"), RecordOffset(table, kHeld)); }));
    // Past the moment a terminal would have been told of the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(station.Release(), 0);
    std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(ReadWholeFile(dir.File("err.txt")), "");
    std::string screen = pane.WaitFor(Showing(kCountMany));
    EXPECT_TRUE(Shows(screen, expected)) << screen;
    EXPECT_FALSE(Shows(screen, kWaitStart)) << screen;
    const std::string log = pane.WaitForLog(Showing(kCountMany));
    EXPECT_TRUE(Shows(log, kCountMany)) << log;
    EXPECT_FALSE(Shows(log, "records/s")) << log;
  }

  // Both streams in files, as from cron.
  table.WriteTo(dir.File("agendas.dbf"));
  {
    Station station(dir.File("agendas.dbf"), RecordOffset(table, kHeld), table.record_length());
    ASSERT_TRUE(station.Holding());
    setenv("AGENDA_PURGE_PROGRESS_DELAY_MS", "0", 1);
    setenv("TERM", "xterm", 1);
    StartedCommand command = StartCommand(dir.path(), {}, StandardInput::kDevNull);
    ASSERT_TRUE(WaitUntil(
        [&] { return HasBlockedLockWaiter(dir.File("agendas.dbf"), RecordOffset(table, kHeld)); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(station.Release(), 0);
    CommandResult result = FinishCommand(command);
    unsetenv("AGENDA_PURGE_PROGRESS_DELAY_MS");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace agenda::testing
