#ifndef AGENDA_TESTS_DOUBLES_RECORDING_CONSOLE_H_
#define AGENDA_TESTS_DOUBLES_RECORDING_CONSOLE_H_

// For tests: a console that keeps what was written. Part of agenda_testing.

#include <string>
#include <string_view>
#include <vector>

#include "screen/console.h"

namespace agenda {

// Keeps what was written. A clear-screen is kept as the entry kClearMark, so
// a test sees where it came.
class RecordingConsole : public Console {
 public:
  static constexpr std::string_view kClearMark = "<clear screen>";
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  void ClearScreen() override { lines.emplace_back(kClearMark); }
  std::vector<std::string> lines;
};

}  // namespace agenda

#endif  // AGENDA_TESTS_DOUBLES_RECORDING_CONSOLE_H_
