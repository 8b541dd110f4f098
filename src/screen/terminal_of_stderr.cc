#include "screen/terminal_of_stderr.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// After the standard headers: term.h defines macros with everyday names.
#include <curses.h>
#include <term.h>

namespace agenda {

bool StandardErrorTakesStatusLine() {
  if (isatty(STDERR_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

std::string ClearToEndOfLine() {
  int error = 0;
  if (setupterm(nullptr, STDERR_FILENO, &error) != OK) return "";
  std::string sequence;
  const char* el = tigetstr("el");
  const char* not_a_string =
      reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  if (el != nullptr && el != not_a_string) sequence = el;
  // Leaves no terminal set up behind: the console and the box set up their
  // own.
  del_curterm(cur_term);
  return sequence;
}

size_t StandardErrorColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace agenda
