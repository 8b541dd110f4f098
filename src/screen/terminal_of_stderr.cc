#include "screen/terminal_of_stderr.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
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

namespace {

// A string capability of the terminal of standard error, or "".
std::string Capability(const char* name) {
  int error = 0;
  if (setupterm(nullptr, STDERR_FILENO, &error) != OK) return "";
  std::string sequence;
  const char* value = tigetstr(name);
  const char* not_a_string =
      reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  if (value != nullptr && value != not_a_string) sequence = value;
  // Leaves no terminal set up behind: the console and the box set up their
  // own.
  del_curterm(cur_term);
  return sequence;
}

}  // namespace

std::string ClearToEndOfLine() { return Capability("el"); }

std::string CursorUpOneRow() { return Capability("cuu1"); }

void WriteToStandardErrorNow(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDERR_FILENO, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

size_t StandardErrorColumns() {
  struct winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace agenda
