#ifndef AGENDA_SCREEN_TERMINAL_CONSOLE_H_
#define AGENDA_SCREEN_TERMINAL_CONSOLE_H_

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "screen/console.h"
#include "screen/line_output.h"

namespace agenda {

// The program's screen: lines to standard output; clear-screen through the
// terminal's own sequence (terminfo), and nothing when standard output is not
// a terminal. Acts on a pending Ctrl-C before every line (see break.h).
//
// Remembers whether any line failed to arrive whole (a full disk, a closed
// pipe, /dev/full): the run goes on, since its marks are on disk either way,
// but it must not end as a success. Keeps the last lines it wrote since the
// last clear-screen, so that the error box can put them back on a terminal
// that has no alternate screen.
class TerminalConsole : public Console {
 public:
  // What the lines kept take at most: more than a screen of the purge's lines.
  static constexpr size_t kKeptBytes = 4096;

  void WriteLine(std::string_view line) override;
  void ClearScreen() override;

  // True once a line, or its line break, was not written whole.
  bool WriteFailed() const { return output_.WriteFailed(); }
  // The error (errno) of the first line not written whole; 0 before one.
  int WriteError() const { return output_.WriteError(); }

  // The lines written since the last clear-screen, each with its line break;
  // the oldest go first when they outgrow kKeptBytes. Valid until the next
  // WriteLine or ClearScreen.
  std::string_view LinesOnScreen() const { return std::string_view(kept_, kept_size_); }

 private:
  void Keep(std::string_view line);
  // Clears the screen of standard output by the system's own means, and does
  // nothing when standard output is no terminal. Each system defines it.
  static void ClearTerminal();

  LineOutput output_{stdout};
  // Fixed, so that writing a line never needs memory: the out-of-memory line
  // itself goes through here.
  char kept_[kKeptBytes];
  size_t kept_size_ = 0;
};

}  // namespace agenda

#endif  // AGENDA_SCREEN_TERMINAL_CONSOLE_H_
