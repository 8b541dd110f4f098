#include "screen/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/break.h"

// After the standard headers: term.h defines macros with everyday names.
#include <curses.h>
#include <term.h>

namespace agenda {
namespace {

TerminalStatusLine* current = nullptr;

// The terminal's clear-to-end-of-line, or "" when it has none.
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

// Columns of the terminal of standard error; 80 when it does not say.
size_t Columns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

bool TerminalStatusLine::Wanted() {
  if (isatty(STDERR_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

TerminalStatusLine::TerminalStatusLine() {
  const std::string el = ClearToEndOfLine();
  // Without the sequence the line is written over with blanks (Clear).
  if (!el.empty()) erase_ = "\r" + el;
  current = this;
  SetOpenLineEraser(EraseStatusLine);
}

TerminalStatusLine::~TerminalStatusLine() {
  Clear();
  if (current == this) {
    current = nullptr;
    SetOpenLineEraser(nullptr);
  }
}

void TerminalStatusLine::Show(std::string_view text) {
  // The last column stays free: a line that reaches it wraps on some
  // terminals, and a wrapped line cannot be erased from its start.
  const size_t width = Columns() - 1;
  if (text.size() > width) text = text.substr(0, width);
  // Erase and text in one write: the line never flickers, and a redraw costs
  // one call.
  std::string out = Erasure();
  out.append(text.data(), text.size());
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  showing_ = true;
  shown_width_ = text.size();
}

void TerminalStatusLine::Clear() {
  if (!showing_) return;
  const std::string out = Erasure();
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  showing_ = false;
}

std::string TerminalStatusLine::Erasure() const {
  if (!showing_) return "\r";
  if (!erase_.empty()) return erase_;
  // A terminal without clear-to-end-of-line: blanks over what was shown.
  return "\r" + std::string(shown_width_, ' ') + "\r";
}

bool EraseStatusLine() {
  if (current == nullptr) return false;
  const bool was_showing = current->showing_;
  current->Clear();
  return was_showing;
}

}  // namespace agenda
