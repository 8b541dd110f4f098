/*
 * Runs a TerminalConsole in forked children and checks the bytes it emits and the exit code. A
 * child is needed because one case replaces standard output and another ends the process. Output
 * comes back through a pipe, where clearing the screen must leave no trace, or through a
 * pseudo-terminal, where the escape sequence must appear.
 */
#include "platform/console.h"

#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/break.h"
#include "platform/forked_child.h"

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
    // Fixes the terminal type, so the expected clear sequence does not depend on the environment
    // the test runs in.
    setenv("TERM", "xterm", 1);
    TerminalConsole console;
    console.WriteLine("banner");
    console.ClearScreen();
    console.WriteLine("Not enough memory");
    return 0;
  });
  // The parent must drop its own copy: while any slave descriptor stays open, the read loop below
  // would block once the output is drained instead of failing and ending.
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
        // The signal is handled before raise returns, so the break precedes the second line; were
        // it ignored, the child would return 0.
        raise(SIGINT);
        console.WriteLine("second");
        return 0;
      },
      /*capture_stdout=*/true);
  EXPECT_EQ(child.ReadOutput(), "first\n^C\n");
  EXPECT_EQ(child.Wait(), kBreakExitCode);
}

}  // namespace
}  // namespace agenda
