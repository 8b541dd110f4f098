#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "screen/break.h"
#include "screen/terminal_console.h"
#include "tests/doubles/forked_child.h"

namespace agenda {
namespace {

using ::agenda::testing::ForkedChild;

TEST(TerminalConsoleTest, WritesWholeLinesAndClearsNothingOffATerminal) {
  ForkedChild child(
      [](ForkedChild&) {
        TerminalConsole console;
        console.WriteLine("AGENDA PURGE");
        console.ClearScreen();  // standard output is a pipe here
        console.WriteLine("");
        console.WriteLine(" 3 records deleted.");
        return 0;
      },
      /*capture_stdout=*/true);
  EXPECT_EQ(child.ReadOutput(), "AGENDA PURGE\n\n 3 records deleted.\n");
  EXPECT_EQ(child.Wait(), 0);
}

TEST(TerminalConsoleTest, ClearsTheScreenWithTheTerminalsOwnSequence) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ForkedChild child([&](ForkedChild&) {
    close(master);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    setenv("TERM", "xterm", 1);
    TerminalConsole console;
    console.WriteLine("banner");
    console.ClearScreen();
    console.WriteLine("Not enough memory");
    return 0;
  });
  close(slave);
  EXPECT_EQ(child.Wait(), 0);
  std::string screen;
  char buffer[256];
  ssize_t n;
  // The child has ended: everything it wrote is waiting in the terminal.
  while ((n = read(master, buffer, sizeof buffer)) > 0)
    screen.append(buffer, static_cast<size_t>(n));
  close(master);
  // The terminal turns each line break into CR LF.
  EXPECT_EQ(screen, "banner\r\n\x1b[H\x1b[2JNot enough memory\r\n");
}

TEST(TerminalConsoleTest, PendingCtrlCEndsTheProgramBeforeTheNextLine) {
  ForkedChild child(
      [](ForkedChild&) {
        InstallBreakHandler();
        TerminalConsole console;
        console.WriteLine("first");
        raise(SIGINT);
        console.WriteLine("second");
        return 0;
      },
      /*capture_stdout=*/true);
  EXPECT_EQ(child.ReadOutput(), "first\n^C\n");
  EXPECT_EQ(child.Wait(), kBreakExitCode);
}

// Standard output on a device that takes no byte: every line is lost, and
// the console says so; one that arrived says nothing.
TEST(TerminalConsoleTest, RemembersALineThatDidNotArrive) {
  struct Case {
    const char* output;
    bool failed;
  } cases[] = {{"/dev/full", true}, {"/dev/null", false}};
  for (const Case& c : cases) {
    ForkedChild child([&](ForkedChild&) {
      int fd = open(c.output, O_WRONLY);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return 90;
      TerminalConsole console;
      console.WriteLine("3 records deleted.");
      console.WriteLine("These records will be removed with the next pack operation.");
      return console.WriteFailed() ? 1 : 0;
    });
    EXPECT_EQ(child.Wait(), c.failed ? 1 : 0) << c.output;
  }
}

// The lines kept for the box: those since the last clear-screen, each with
// its line break; when they outgrow the store, whole lines go from the front.
TEST(TerminalConsoleTest, KeepsTheLastLinesSinceTheLastClear) {
  // Four of these lines, with their breaks, fill the store exactly.
  const std::string wide(TerminalConsole::kKeptBytes / 4 - 1, 'w');
  const std::string longest(TerminalConsole::kKeptBytes + 10, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // "<clear>" clears the screen
    std::string kept;
  } cases[] = {
      {"a few", {"banner", "", "3 records deleted."}, "banner\n\n3 records deleted.\n"},
      {"cleared", {"banner", "<clear>", "Not enough memory"}, "Not enough memory\n"},
      {"just full",
       {wide, wide, wide, wide},
       wide + "\n" + wide + "\n" + wide + "\n" + wide + "\n"},
      {"one line too many",
       {"first", wide, wide, wide, wide},
       wide + "\n" + wide + "\n" + wide + "\n" + wide + "\n"},
      {"a short one after",
       {"first", wide, wide, wide, wide, "last"},
       wide + "\n" + wide + "\n" + wide + "\nlast\n"},
      {"longer than the store",
       {"first", longest},
       longest.substr(longest.size() + 1 - TerminalConsole::kKeptBytes) + "\n"},
  };
  for (const Case& c : cases) {
    ForkedChild child(
        [&](ForkedChild&) {
          TerminalConsole console;
          for (const std::string& line : c.lines) {
            if (line == "<clear>") {
              console.ClearScreen();
            } else {
              console.WriteLine(line);
            }
          }
          return std::string(console.LinesOnScreen()) == c.kept ? 0 : 1;
        },
        /*capture_stdout=*/true);
    child.ReadOutput();
    EXPECT_EQ(child.Wait(), 0) << c.name;
  }
}

}  // namespace
}  // namespace agenda
