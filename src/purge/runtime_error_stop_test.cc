/*
 * Runs the stop in a forked child, since it ends its process, and compares the child's output and
 * exit status with what each code should give.
 */
#include "purge/runtime_error_stop.h"

#include <cstdio>

#include "gtest/gtest.h"
#include "tests/doubles/forked_child.h"

namespace agenda {
namespace {

using ::agenda::testing::ForkedChild;

TEST(RuntimeErrorStopTest, PrintsTheLineAfterWhatTheRunPrintedAndExitsWithTheCode) {
  // 256 is 0x100, whose low byte is 0, so it ends with 1; 261 is 0x105 and ends with 5.
  struct Case {
    uint16_t code;
    int exit_code;
  } cases[] = {{6, 6}, {162, 162}, {256, 1}, {261, 5}};
  for (const Case& c : cases) {
    ForkedChild child(
        [&](ForkedChild&) -> int {
          std::fputs("3 records deleted.\n", stdout);
          SetRuntimeErrorPolicy(StopAtRuntimeError);
          ReportRuntimeError(c.code, CodeLocation{0x0001, 0x0A2C});
          // No case expects 200, so a policy that returned would fail the test.
          return 200;  // not reached
        },
        /*capture_stdout=*/true);
    EXPECT_EQ(child.ReadOutput(),
              "3 records deleted.\n" + RuntimeErrorLine(c.code, {0x0001, 0x0A2C}) + "\n");
    EXPECT_EQ(child.Wait(), c.exit_code) << c.code;
  }
}

}  // namespace
}  // namespace agenda
