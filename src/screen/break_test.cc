/*
 * Checks how SIGINT is noted and acted on, each test in a forked child, because acting on a break
 * exits the process and an installed handler stays for its lifetime.
 */
#include "screen/break.h"

#include <signal.h>

#include <cstdio>

#include "gtest/gtest.h"
#include "tests/doubles/forked_child.h"

namespace agenda {
namespace {

using ::agenda::testing::ForkedChild;

TEST(BreakTest, NotesCtrlCAndEndsWith255WhenActedOn) {
  ForkedChild child(
      [](ForkedChild&) {
        InstallBreakHandler();
        ActOnPendingBreak();            // nothing pending: returns
        std::fputs("working", stdout);  // buffered: flushed before the caret
        raise(SIGINT);
        ActOnPendingBreak();
        // Reached only if the break did not end the child; 12 then differs from kBreakExitCode.
        return 12;
      },
      /*capture_stdout=*/true);
  EXPECT_EQ(child.ReadOutput(), "working^C\n");
  EXPECT_EQ(child.Wait(), kBreakExitCode);
}

TEST(BreakTest, HandlerDoesNotRestartInterruptedCalls) {
  ForkedChild child([](ForkedChild&) {
    InstallBreakHandler();
    struct sigaction action;
    sigaction(SIGINT, nullptr, &action);
    return (action.sa_flags & SA_RESTART) == 0 ? 0 : 10;
  });
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace agenda
