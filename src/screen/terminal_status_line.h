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
//
// On Linux, while it shows, it also follows the terminal: Ctrl-Z (SIGTSTP)
// erases it before the program stops and draws it again once the shell
// continues it (fg); a terminal that changes its width (SIGWINCH) has it
// erased, with every row of it that a narrower terminal rewrapped it into,
// and drawn again cut to the new width. Both handlers are in place only
// while the line shows, so the error box's own handling of the terminal is
// untouched.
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

  // The longest text kept for a redraw; a longer one is cut.
  static constexpr size_t kMaxText = 512;

 private:
  friend bool EraseStatusLine();
  friend void FollowTerminal(int signal_number);

  // Takes the cursor to the start of the line's first row, with every row
  // it covers blank. Writes with write(2) alone, so that a signal handler
  // may call it.
  void EraseDrawn() const;
  // Draws the text at the cursor, cut to the terminal's width less one,
  // and notes what it drew; as safe in a signal handler as EraseDrawn.
  void Draw();
  // How much of the text to draw in width columns (less than the text):
  // up to the end of its last part that fits (a part ends before ", " or
  // ": ", without that comma or colon), else of its last word, else width.
  size_t CutWidth(size_t width) const;

  std::string erase_;  // carriage return and clear to end of line
  std::string up_;     // cursor up one row (terminfo "cuu1"), or ""
  bool showing_ = false;
  char text_[kMaxText];  // the text shown, for a redraw
  size_t text_size_ = 0;
  size_t shown_width_ = 0;    // characters of the line drawn
  size_t drawn_columns_ = 0;  // the terminal's columns when it was drawn
  bool following_ = false;    // the stop and resize handlers are in place
};

// Erases the process's terminal status line when it shows anything; true
// when it did. For whatever writes a line to the terminal.
bool EraseStatusLine();

}  // namespace agenda

#endif  // AGENDA_SCREEN_TERMINAL_STATUS_LINE_H_
