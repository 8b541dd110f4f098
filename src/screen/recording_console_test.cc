/*
 * Checks that RecordingConsole records a clear-screen as a mark among its lines, in order, and
 * keeps the lines written before it.
 */
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "screen/console.h"

namespace agenda {
namespace {

TEST(RecordingConsoleTest, KeepsLinesAndClears) {
  RecordingConsole console;
  console.WriteLine("a");
  console.ClearScreen();
  console.WriteLine("b");
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{"a", std::string(RecordingConsole::kClearMark), "b"}));
}

}  // namespace
}  // namespace agenda
