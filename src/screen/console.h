#ifndef AGENDA_SCREEN_CONSOLE_H_
#define AGENDA_SCREEN_CONSOLE_H_

#include <string_view>

namespace agenda {

// The text screen: whole lines, and clear-screen. The program's own is
// TerminalConsole (terminal_console.h).
class Console {
 public:
  virtual ~Console() = default;
  // Writes line and a line break.
  virtual void WriteLine(std::string_view line) = 0;
  // Clears the screen and puts the cursor in the top left corner.
  virtual void ClearScreen() = 0;
};

}  // namespace agenda

#endif  // AGENDA_SCREEN_CONSOLE_H_
