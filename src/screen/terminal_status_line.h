#ifndef AGENDA_SCREEN_TERMINAL_STATUS_LINE_H_
#define AGENDA_SCREEN_TERMINAL_STATUS_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "screen/status_line.h"

namespace agenda {

// The status line on the terminal of standard error: written at the start of
// the cursor's row, cut to the terminal's width so that it never wraps, and
// erased with the terminal's own sequence (terminfo "el"; on the Windows
// console, blanks). Only for a terminal that can take it (Wanted); a pipe or
// a log never sees it.
//
// Lines the program writes meanwhile erase it first (EraseStatusLine), as
// does Ctrl-C before its "^C". One at a time in the process.
class TerminalStatusLine : public StatusLine {
 public:
  // True when standard error is a terminal and TERM is set and not "dumb";
  // on Windows, when standard error is a console.
  static bool Wanted();

  TerminalStatusLine();
  ~TerminalStatusLine() override;
  TerminalStatusLine(const TerminalStatusLine&) = delete;
  TerminalStatusLine& operator=(const TerminalStatusLine&) = delete;

  void Show(std::string_view text) override;
  void Clear() override;

 private:
  friend bool EraseStatusLine();

  // What takes the cursor to the start of the row with the row blank.
  std::string Erasure() const;

  std::string erase_;  // carriage return and clear to end of line
  bool showing_ = false;
  size_t shown_width_ = 0;  // characters of the line shown
};

// Erases the process's terminal status line when it shows anything; true
// when it did. For whatever writes a line to the terminal.
bool EraseStatusLine();

}  // namespace agenda

#endif  // AGENDA_SCREEN_TERMINAL_STATUS_LINE_H_
