// The error box as a user meets it: box_demo in a real terminal (a tmux pane
// on a private server), and box_demo where no box can be shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/installed_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"

namespace agenda {
namespace {

using std::chrono::steady_clock;
using testing::ReadWholeFile;
using testing::TempDir;
using testing::TmuxPane;
using testing::WaitForStatus;

// How long anything in a test may take before it counts as hung.
constexpr std::chrono::seconds kDeadline{15};

// The report box_demo shows, as composed.
const std::string kReportLine = "Memory Allocation Error" + std::string(16, ' ') +
                                "Error: 514 Process: DBFInitAllocateDBF" + std::string(11, ' ') +
                                "DBF: agendas ";

const char kFirstLine[] = "box demo: first line before the box";
const char kSecondLine[] = "box demo: second line before the box";
const char kAfterLine[] = "after the box";

struct Redirect {
  std::string in = "";   // empty: inherit
  std::string out = "";  // empty: a pipe that Run collects
  std::string err = "";  // empty: inherit
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not end in time
  std::string out;
};

void Reopen(int fd, const std::string& path, int flags) {
  int opened = open(path.c_str(), flags, 0600);
  if (opened < 0) _exit(126);
  dup2(opened, fd);
  close(opened);
}

// Runs argv to its end (killing it after kDeadline), with its standard
// streams redirected as given. The child leaves the test's tmux variables.
RunResult RunProgram(const std::vector<std::string>& argv, const Redirect& redirect = {}) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(out_pipe[0]);
    if (!redirect.in.empty()) Reopen(STDIN_FILENO, redirect.in, O_RDONLY);
    if (!redirect.out.empty()) {
      Reopen(STDOUT_FILENO, redirect.out, O_WRONLY | O_CREAT | O_TRUNC);
    } else {
      dup2(out_pipe[1], STDOUT_FILENO);
    }
    if (!redirect.err.empty()) Reopen(STDERR_FILENO, redirect.err, O_WRONLY | O_CREAT | O_TRUNC);
    close(out_pipe[1]);
    unsetenv("TMUX");
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  RunResult result;
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  auto deadline = steady_clock::now() + kDeadline;
  int status = 0;
  bool ended = false;
  while (!ended) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) {
      result.out.append(buffer, static_cast<size_t>(n));
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(out_pipe[0]);
      return result;
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) {
    result.out.append(buffer, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  std::string row;
  while (std::getline(in, row)) rows.push_back(row);
  return rows;
}

// The first row holding text, or -1.
int RowOf(const std::string& screen, const std::string& text) {
  std::vector<std::string> rows = Rows(screen);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

bool Shows(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// The title row of the box: " Error " on the frame, nothing of the report.
bool ShowsTitle(const std::string& screen) {
  for (const std::string& row : Rows(screen)) {
    if (Shows(row, " Error ") && !Shows(row, "Error:") && !Shows(row, "Memory")) return true;
  }
  return false;
}

bool StatusWritten(const TempDir& dir) {
  struct stat info;
  return stat(dir.File("status").c_str(), &info) == 0;
}

// Whether box_demo ended within half a second: the time the box gets to
// act on keys just sent.
bool EndsWithinHalfASecond(const TempDir& dir) {
  auto until = steady_clock::now() + std::chrono::milliseconds(500);
  while (steady_clock::now() < until) {
    if (StatusWritten(dir)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The pane runs prefix box_demo suffix, writes the exit status to a file
// and then stays, so its last screen can still be captured.
std::string PaneCommand(const TempDir& dir, const std::string& prefix, const std::string& suffix) {
  return prefix + "'" BOX_DEMO_PATH "'" + suffix + "; echo $? > '" + dir.File("status") +
         "'; exec sleep 600";
}

bool ShowsBox(const std::string& screen) {
  return ShowsTitle(screen) && Shows(screen, "Memory Allocation Error") && Shows(screen, "[ OK ]");
}

// Where the OK button's "O" stands: {row, column}, or {-1, -1}.
std::pair<int, int> ButtonPosition(const std::string& screen) {
  std::vector<std::string> rows = Rows(screen);
  for (size_t i = 0; i < rows.size(); ++i) {
    size_t column = rows[i].find("[ OK ]");
    if (column != std::string::npos) {
      // Columns count characters; the frame may hold multi-byte ones before.
      size_t chars = 0;
      for (size_t b = 0; b < column; ++b) {
        if ((static_cast<unsigned char>(rows[i][b]) & 0xC0) != 0x80) ++chars;
      }
      return {static_cast<int>(i), static_cast<int>(chars) + 2};
    }
  }
  return {-1, -1};
}

// An xterm mouse report (the normal encoding) of a left press and release.
std::string Click(std::pair<int, int> at) {
  auto report = [&](int button) {
    return std::string("\x1b[M") + static_cast<char>(32 + button) +
           static_cast<char>(33 + at.second) + static_cast<char>(33 + at.first);
  };
  return report(0) + report(3);
}

class TerminalBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::TmuxMissing(); !why.empty()) GTEST_SKIP() << why;
  }
};

size_t Occurrences(const std::string& screen, const std::string& text) {
  size_t count = 0;
  for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) {
    ++count;
  }
  return count;
}

struct Acknowledge {
  const char* name;
  std::vector<std::string> keys;  // empty: a mouse click on OK
};

void PrintTo(const Acknowledge& a, std::ostream* os) { *os << a.name; }

class AcknowledgeBox : public TerminalBoxTest, public ::testing::WithParamInterface<Acknowledge> {};

TEST_P(AcknowledgeBox, ShowsBoxAndGoesOnWithTheScreenRestored) {
  TempDir dir;
  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.Start({PaneCommand(dir, "", "")}));

  std::string screen = pane.WaitFor(ShowsBox);
  ASSERT_TRUE(ShowsBox(screen)) << screen;
  // The report wrapped at blanks inside the box.
  EXPECT_TRUE(Shows(screen, "Error: 514")) << screen;
  EXPECT_TRUE(Shows(screen, "DBFInitAllocateDBF")) << screen;
  EXPECT_TRUE(Shows(screen, "DBF: agendas")) << screen;
  EXPECT_FALSE(Shows(screen, kAfterLine)) << screen;
  // The box waits for its button.
  EXPECT_FALSE(StatusWritten(dir));

  std::vector<std::string> keys = GetParam().keys;
  if (keys.empty()) {
    std::pair<int, int> at = ButtonPosition(screen);
    ASSERT_GE(at.first, 0) << screen;
    keys = {"-l", Click(at)};
  }
  ASSERT_TRUE(pane.SendKeys(keys));

  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  screen = pane.WaitFor([](const std::string& s) { return Shows(s, kAfterLine); });
  ASSERT_TRUE(status.has_value()) << screen;
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(Shows(screen, "[ OK ]")) << screen;
  int first = RowOf(screen, kFirstLine);
  int second = RowOf(screen, kSecondLine);
  int after = RowOf(screen, kAfterLine);
  EXPECT_GE(first, 0) << screen;
  EXPECT_EQ(second, first + 1) << screen;
  // What the box said stays in view, once, below the lines before it.
  EXPECT_EQ(RowOf(screen, "Memory Allocation Error"), second + 1) << screen;
  EXPECT_EQ(Occurrences(screen, "Error: 514"), 1u) << screen;
  EXPECT_GT(after, second + 1) << screen;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AcknowledgeBox,
    ::testing::Values(Acknowledge{"Enter", {"Enter"}}, Acknowledge{"Space", {"Space"}},
                      Acknowledge{"Escape", {"Escape"}}, Acknowledge{"MouseClick", {}}),
    [](const ::testing::TestParamInfo<Acknowledge>& info) { return std::string(info.param.name); });

// Terminals with and without an alternate screen: after the box, or after
// Ctrl-C in it, the box is gone, the lines printed before it stand as they
// stood, and the terminal has shown one "^C" at most.
struct EndOfBox {
  const char* name;
  const char* term;
  const char* key;
  int status;
};

void PrintTo(const EndOfBox& c, std::ostream* os) { *os << c.name; }

class ScreenAfterTheBox : public TerminalBoxTest, public ::testing::WithParamInterface<EndOfBox> {};

TEST_P(ScreenAfterTheBox, ShowsTheLinesBeforeTheBoxAndNothingOfIt) {
  const EndOfBox& c = GetParam();
  TempDir dir;
  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.Start({PaneCommand(dir, std::string("TERM=") + c.term + " ", "")}));
  std::string screen = pane.WaitFor(ShowsBox);
  ASSERT_TRUE(ShowsBox(screen)) << screen;

  ASSERT_TRUE(pane.SendKeys({c.key}));
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  ASSERT_TRUE(status.has_value()) << pane.Capture();
  EXPECT_EQ(*status, c.status);
  const std::string last_line = c.status == 0 ? kAfterLine : "^C";
  screen = pane.WaitFor([&](const std::string& s) { return Shows(s, last_line); });
  EXPECT_FALSE(Shows(screen, "[ OK ]")) << screen;
  int first = RowOf(screen, kFirstLine);
  EXPECT_GE(first, 0) << screen;
  EXPECT_EQ(RowOf(screen, kSecondLine), first + 1) << screen;
  // After OK, and after Ctrl-C alike, the report stands once below the lines
  // before the box, and what follows (the next line, or "^C") below it.
  EXPECT_EQ(RowOf(screen, "Memory Allocation Error"), first + 2) << screen;
  EXPECT_EQ(Occurrences(screen, "Error: 514"), 1u) << screen;
  EXPECT_GT(RowOf(screen, last_line), first + 2) << screen;
  EXPECT_EQ(Occurrences(screen, "^C"), c.status == 0 ? 0u : 1u) << screen;
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScreenAfterTheBox,
                         ::testing::Values(EndOfBox{"Vt100Enter", "vt100", "Enter", 0},
                                           EndOfBox{"LinuxEnter", "linux", "Enter", 0},
                                           EndOfBox{"XtermEnter", "xterm", "Enter", 0},
                                           EndOfBox{"Vt100CtrlC", "vt100", "C-c", 255},
                                           EndOfBox{"LinuxCtrlC", "linux", "C-c", 255},
                                           EndOfBox{"XtermCtrlC", "xterm", "C-c", 255}),
                         [](const ::testing::TestParamInfo<EndOfBox>& info) {
                           return std::string(info.param.name);
                         });

// Standard input and output on the terminal, standard error into a file: the
// box comes up, and the file holds the line while the box is still there.
TEST_F(TerminalBoxTest, StandardErrorThatIsNoTerminalGetsTheLineToo) {
  TempDir dir;
  TmuxPane pane(kDeadline);
  const std::string err = dir.File("err.log");
  ASSERT_TRUE(pane.Start({PaneCommand(dir, "", " 2> '" + err + "'")}));
  std::string screen = pane.WaitFor(ShowsBox);
  ASSERT_TRUE(ShowsBox(screen)) << screen;
  EXPECT_EQ(ReadWholeFile(err), kReportLine + "\n");
  EXPECT_FALSE(StatusWritten(dir));

  ASSERT_TRUE(pane.SendKeys({"Enter"}));
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  ASSERT_TRUE(status.has_value()) << pane.Capture();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadWholeFile(err), kReportLine + "\n");
}

TEST_F(TerminalBoxTest, OtherKeysAndClicksBesideTheButtonDoNothing) {
  TempDir dir;
  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.Start({PaneCommand(dir, "", "")}));
  std::string screen = pane.WaitFor(ShowsBox);
  ASSERT_TRUE(ShowsBox(screen)) << screen;
  std::pair<int, int> at = ButtonPosition(screen);
  ASSERT_GE(at.first, 0) << screen;

  ASSERT_TRUE(pane.SendKeys({"x", "q", "Tab", "Up"}));
  ASSERT_TRUE(pane.SendKeys({"-l", Click({at.first - 2, at.second})}));
  EXPECT_FALSE(EndsWithinHalfASecond(dir));
  EXPECT_TRUE(ShowsBox(pane.Capture()));

  ASSERT_TRUE(pane.SendKeys({"Enter"}));
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  ASSERT_TRUE(status.has_value()) << pane.Capture();
  EXPECT_EQ(*status, 0);
}

TEST_F(TerminalBoxTest, CtrlCRestoresTheTerminalAndEndsWith255) {
  TempDir dir;
  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.Start({PaneCommand(dir, "", "")}));
  std::string screen = pane.WaitFor(ShowsBox);
  ASSERT_TRUE(ShowsBox(screen)) << screen;

  ASSERT_TRUE(pane.SendKeys({"C-c"}));
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  screen = pane.WaitFor([](const std::string& s) { return Shows(s, "^C"); });
  ASSERT_TRUE(status.has_value()) << screen;
  EXPECT_EQ(*status, 255);
  EXPECT_TRUE(Shows(screen, "^C")) << screen;
  EXPECT_FALSE(Shows(screen, "[ OK ]")) << screen;
  EXPECT_FALSE(Shows(screen, kAfterLine)) << screen;
  const int second = RowOf(screen, kSecondLine);
  EXPECT_EQ(second, RowOf(screen, kFirstLine) + 1) << screen;
  // The report's line stays on the screen, as after OK, and "^C" below it
  // (the line takes two rows of the pane).
  EXPECT_EQ(RowOf(screen, "Memory Allocation Error"), second + 1) << screen;
  EXPECT_GT(RowOf(screen, "^C"), second + 1) << screen;
  EXPECT_EQ(Occurrences(screen, "Error: 514"), 1u) << screen;
}

TEST_F(TerminalBoxTest, CtrlCIgnoredByTheProgramStaysIgnored) {
  TempDir dir;
  TmuxPane pane(kDeadline);
  ASSERT_TRUE(pane.Start({PaneCommand(dir, "trap '' INT; ", "")}));
  std::string screen = pane.WaitFor(ShowsBox);
  ASSERT_TRUE(ShowsBox(screen)) << screen;

  ASSERT_TRUE(pane.SendKeys({"C-c"}));
  EXPECT_FALSE(EndsWithinHalfASecond(dir));
  ASSERT_TRUE(pane.SendKeys({"Enter"}));
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  ASSERT_TRUE(status.has_value()) << pane.Capture();
  EXPECT_EQ(*status, 0);
}

TEST_F(TerminalBoxTest, SigintWhileBoxedEndsWith255) {
  TempDir dir;
  TmuxPane pane(kDeadline);
  std::string pid_file = dir.File("pid");
  // The shell's exec keeps the pid, so the signal reaches box_demo itself.
  ASSERT_TRUE(pane.Start({"sh -c 'echo $$ > \"" + pid_file + "\"; exec \"" BOX_DEMO_PATH "\"'; " +
                          "echo $? > '" + dir.File("status") + "'; exec sleep 600"}));
  std::string screen = pane.WaitFor(ShowsBox);
  ASSERT_TRUE(ShowsBox(screen)) << screen;
  pid_t pid = static_cast<pid_t>(std::stol(ReadWholeFile(pid_file)));
  ASSERT_EQ(kill(pid, SIGINT), 0);

  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  ASSERT_TRUE(status.has_value()) << pane.Capture();
  EXPECT_EQ(*status, 255);
  screen = pane.WaitFor([](const std::string& s) { return Shows(s, "^C"); });
  EXPECT_FALSE(Shows(screen, "[ OK ]")) << screen;
  EXPECT_GE(RowOf(screen, kFirstLine), 0) << screen;
}

// Where no box can be shown, the line as composed goes to standard error and
// the program goes on at once.
struct NoBox {
  const char* name;
  const char* prefix;
  const char* suffix;
};

void PrintTo(const NoBox& c, std::ostream* os) { *os << c.name; }

class NoBoxInTerminal : public TerminalBoxTest, public ::testing::WithParamInterface<NoBox> {};

TEST_P(NoBoxInTerminal, WritesTheLineToStandardErrorWithoutWaiting) {
  TempDir dir;
  TmuxPane pane(kDeadline);
  std::string err = dir.File("err");
  ASSERT_TRUE(pane.Start(
      {PaneCommand(dir, GetParam().prefix, std::string(GetParam().suffix) + " 2> '" + err + "'")}));
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  ASSERT_TRUE(status.has_value()) << pane.Capture();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadWholeFile(err), kReportLine + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoBoxInTerminal,
    ::testing::Values(NoBox{"DumbTerminal", "TERM=dumb ", ""}, NoBox{"NoTerm", "env -u TERM ", ""},
                      NoBox{"EmptyTerm", "TERM= ", ""},
                      NoBox{"UnknownTerminal", "TERM=no-such-terminal-type ", ""},
                      NoBox{"OutputNotATerminal", "", " > /dev/null"}),
    [](const ::testing::TestParamInfo<NoBox>& info) { return std::string(info.param.name); });

// The characters of a captured row; the frame may hold multi-byte ones.
size_t CharactersOf(const std::string& row) {
  size_t chars = 0;
  for (char c : row) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  return chars;
}

// The narrowest screens: the smallest that holds the box shows it whole, both
// borders on every row; one column or one line less shows no box, and the
// program goes on. Standard error is a file here, so it holds the line
// either way.
struct NarrowScreen {
  const char* name;
  int width;
  int height;
  bool box;
};

void PrintTo(const NarrowScreen& c, std::ostream* os) { *os << c.name; }

class NarrowScreenBox : public TerminalBoxTest,
                        public ::testing::WithParamInterface<NarrowScreen> {};

TEST_P(NarrowScreenBox, ShowsTheWholeBoxOrNone) {
  const NarrowScreen& c = GetParam();
  TempDir dir;
  TmuxPane pane(kDeadline);
  const std::string err = dir.File("err");
  ASSERT_TRUE(pane.Start({PaneCommand(dir, "", " 2> '" + err + "'")}, c.width, c.height));
  if (c.box) {
    std::string screen = pane.WaitFor([](const std::string& s) { return Shows(s, "[ OK ]"); });
    ASSERT_TRUE(ShowsTitle(screen) && Shows(screen, "[ OK ]")) << screen;
    std::vector<std::string> rows = Rows(screen);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.height)) << screen;
    for (const std::string& row : rows) {
      EXPECT_EQ(CharactersOf(row), static_cast<size_t>(c.width)) << screen;
      EXPECT_NE(row.back(), ' ') << screen;
    }
    ASSERT_TRUE(pane.SendKeys({"Enter"}));
  }
  std::optional<int> status = WaitForStatus(dir.File("status"), kDeadline);
  ASSERT_TRUE(status.has_value()) << pane.Capture();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadWholeFile(err), kReportLine + "\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, NarrowScreenBox,
                         ::testing::Values(NarrowScreen{"Narrowest", 11, 6, true},
                                           NarrowScreen{"OneColumnLess", 10, 6, false},
                                           NarrowScreen{"OneLineLess", 11, 5, false}),
                         [](const ::testing::TestParamInfo<NarrowScreen>& info) {
                           return std::string(info.param.name);
                         });

// A pseudo-terminal pair; both ends close with the object.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      const char* name = ptsname(master_);
      if (name != nullptr) slave_name_ = name;
    }
  }
  ~Pty() { CloseMaster(); }
  bool ok() const { return master_ >= 0 && !slave_name_.empty(); }
  int master() const { return master_; }
  const std::string& slave_name() const { return slave_name_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_name_;
};

TEST(PtyBoxTest, EndOfInputEndsTheWait) {
  // The screen is one terminal, the keyboard another that is not the
  // program's controlling terminal: closing the keyboard's far end is the
  // end of the input, with no hang-up signal.
  TempDir dir;
  Pty screen;
  Pty keyboard;
  ASSERT_TRUE(screen.ok() && keyboard.ok());
  std::string err = dir.File("err");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int out = open(screen.slave_name().c_str(), O_RDWR);  // becomes the controlling terminal
    int in = open(keyboard.slave_name().c_str(), O_RDWR | O_NOCTTY);
    int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || in < 0 || error < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    setenv("TERM", "xterm", 1);
    execl(BOX_DEMO_PATH, BOX_DEMO_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  // Reads what the program draws until pred holds, the program ends or the
  // deadline passes.
  std::string drawn;
  auto read_until = [&](const std::function<bool()>& pred) {
    auto deadline = steady_clock::now() + kDeadline;
    fcntl(screen.master(), F_SETFL, O_NONBLOCK);
    while (!pred() && steady_clock::now() < deadline) {
      char buffer[4096];
      ssize_t n = read(screen.master(), buffer, sizeof buffer);
      if (n > 0) {
        drawn.append(buffer, static_cast<size_t>(n));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  };
  read_until([&] { return Shows(drawn, "[ OK ]"); });
  EXPECT_TRUE(Shows(drawn, "[ OK ]")) << drawn;
  EXPECT_FALSE(Shows(drawn, kAfterLine));

  keyboard.CloseMaster();
  int status = 0;
  bool ended = false;
  read_until([&] {
    ended = ended || waitpid(pid, &status, WNOHANG) == pid;
    return ended && Shows(drawn, kAfterLine);
  });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the box still waits after the end of its input";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Shows(drawn, kAfterLine)) << drawn;
  // Standard error is a file here, not a terminal: it keeps the line too.
  EXPECT_EQ(ReadWholeFile(err), kReportLine + "\n");
}

TEST(NoTerminalTest, InputNotATerminalWritesTheLineAndGoesOn) {
  TempDir dir;
  Redirect redirect;
  redirect.in = "/dev/null";
  redirect.out = dir.File("out");
  redirect.err = dir.File("err");
  RunResult result = RunProgram({BOX_DEMO_PATH}, redirect);
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(ReadWholeFile(redirect.err), kReportLine + "\n");
  EXPECT_EQ(ReadWholeFile(redirect.out),
            std::string(kFirstLine) + "\n" + kSecondLine + "\n" + kAfterLine + "\n");
}

}  // namespace
}  // namespace agenda
