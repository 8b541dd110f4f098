#include "platform/runtime_error.h"

#include <unistd.h>

#include <cstdio>

#include "gtest/gtest.h"
#include "tests/doubles/forked_child.h"

namespace agenda {
namespace {

using ::agenda::testing::ForkedChild;

TEST(RuntimeErrorTest, LineShowsCodeAndLocation) {
  struct Case {
    uint16_t code;
    CodeLocation where;
    const char* line;
  } cases[] = {
      {6, {0x0001, 0x0A2C}, "Runtime error 6 at 0001:0A2C."},
      {160, {0xBEEF, 0x000F}, "Runtime error 160 at BEEF:000F."},
      {5, {0, 0}, "Runtime error 5 at 0000:0000."},
      {65535, {0xFFFF, 0xFFFF}, "Runtime error 65535 at FFFF:FFFF."},
  };
  for (const Case& c : cases) EXPECT_EQ(RuntimeErrorLine(c.code, c.where), c.line);
}

TEST(RuntimeErrorTest, StopPrintsTheLineAndExitsWithTheCode) {
  struct Case {
    uint16_t code;
    int exit_code;
  } cases[] = {{6, 6}, {162, 162}, {256, 1}, {261, 5}};
  for (const Case& c : cases) {
    ForkedChild child(
        [&](ForkedChild&) -> int {
          std::fputs("3 records deleted.\n", stdout);
          RuntimeErrorStop(c.code, CodeLocation{0x0001, 0x0A2C});
        },
        /*capture_stdout=*/true);
    EXPECT_EQ(child.ReadOutput(),
              "3 records deleted.\n" + RuntimeErrorLine(c.code, {0x0001, 0x0A2C}) + "\n");
    EXPECT_EQ(child.Wait(), c.exit_code) << c.code;
  }
}

void ExitWith42(uint16_t code, CodeLocation) {
  std::printf("handled %u", unsigned{code});
  std::fflush(stdout);
  _exit(42);
}

void ReturnsAnyway(uint16_t, CodeLocation) {}

TEST(RuntimeErrorTest, HandlerCanBeReplaced) {
  ForkedChild child(
      [](ForkedChild&) -> int {
        if (SetRuntimeErrorHandler(ExitWith42) != nullptr) return 10;
        RuntimeErrorStop(6, CodeLocation{1, 2});
      },
      /*capture_stdout=*/true);
  EXPECT_EQ(child.ReadOutput(), "handled 6");
  EXPECT_EQ(child.Wait(), 42);

  // A handler that returns does not keep the program going.
  ForkedChild returning(
      [](ForkedChild&) -> int {
        SetRuntimeErrorHandler(ReturnsAnyway);
        if (SetRuntimeErrorHandler(ReturnsAnyway) != ReturnsAnyway) return 10;
        RuntimeErrorStop(6, CodeLocation{1, 2});
      },
      /*capture_stdout=*/true);
  EXPECT_EQ(returning.ReadOutput(), "Runtime error 6 at 0001:0002.\n");
  EXPECT_EQ(returning.Wait(), 6);
}

}  // namespace
}  // namespace agenda
