#ifndef AGENDA_SCREEN_STATUS_LINE_H_
#define AGENDA_SCREEN_STATUS_LINE_H_

#include <string_view>

namespace agenda {

// One line that says what a long run is doing, written over itself and
// erased without a trace when it has had its say. The program's own is
// TerminalStatusLine (terminal_status_line.h).
class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // Shows text in place of what the line showed before.
  virtual void Show(std::string_view text) = 0;
  // Erases the line, if it shows anything.
  virtual void Clear() = 0;
};

}  // namespace agenda

#endif  // AGENDA_SCREEN_STATUS_LINE_H_
