// Clearing the program's screen on Linux: through the terminal's own
// sequence (terminfo).

#include <unistd.h>

#include <cstdio>

#include "screen/terminal_console.h"

// After the standard headers: term.h defines macros with everyday names.
#include <curses.h>
#include <term.h>

namespace agenda {
namespace {

int PutToStdout(int c) { return std::putchar(c); }

}  // namespace

void TerminalConsole::ClearTerminal() {
  if (!isatty(STDOUT_FILENO)) return;
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return;
  const char* clear = tigetstr("clear");
  // tigetstr answers (char*)-1 for a name that is not a string capability.
  const char* not_a_string =
      reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  if (clear != nullptr && clear != not_a_string) {
    std::fflush(stdout);
    tputs(clear, 1, PutToStdout);
    std::fflush(stdout);
  }
  // Leaves no terminal set up behind: the error box sets up its own.
  del_curterm(cur_term);
}

}  // namespace agenda
