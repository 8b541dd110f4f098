/*
 * Both doubles keep their entries in call order in a public vector, which the tests compare whole.
 * A cleared screen takes its own place between the lines written before and after it.
 */
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"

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

TEST(RecordingMessageBoxTest, KeepsEachLine) {
  RecordingMessageBox box;
  box.ShowError("one");
  box.ShowError("two");
  EXPECT_EQ(box.lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace agenda
