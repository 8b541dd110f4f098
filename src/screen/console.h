#ifndef AGENDA_SCREEN_CONSOLE_H_
#define AGENDA_SCREEN_CONSOLE_H_

#include <string>
#include <string_view>
#include <vector>

namespace agenda {

// The text screen: whole lines, and clear-screen.
class Console {
 public:
  virtual ~Console() = default;
  // Writes line and a line break.
  virtual void WriteLine(std::string_view line) = 0;
  // Clears the screen and puts the cursor in the top left corner.
  virtual void ClearScreen() = 0;
};

// The program's screen: lines to standard output; clear-screen through the
// terminal's own sequence (terminfo), and nothing when standard output is not
// a terminal. Acts on a pending Ctrl-C before every line (see break.h).
class TerminalConsole : public Console {
 public:
  void WriteLine(std::string_view line) override;
  void ClearScreen() override;
};

// Keeps what was written, for tests. A clear-screen is kept as the entry
// kClearMark, so a test sees where it came.
class RecordingConsole : public Console {
 public:
  static constexpr std::string_view kClearMark = "<clear screen>";
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  void ClearScreen() override { lines.emplace_back(kClearMark); }
  std::vector<std::string> lines;
};

}  // namespace agenda

#endif  // AGENDA_SCREEN_CONSOLE_H_
