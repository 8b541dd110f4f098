// The program's screen, the same on every system: its lines, the start of
// its clear-screen, and the lines it keeps since its last clear-screen,
// which the error box puts back where it cannot restore the screen itself.
// Clearing the terminal itself is each system's (console.cc,
// win32_console.cc).

#include "screen/terminal_console.h"

#include <cstring>

#include "screen/break.h"
#include "screen/terminal_status_line.h"

namespace agenda {

void TerminalConsole::WriteLine(std::string_view line) {
  ActOnPendingBreak();
  // A status line would stand in front of the line, on the same row.
  EraseStatusLine();
  // Flushed: each line is on the screen before anything else happens, also
  // before an error report that goes to standard error.
  output_.Write(line);
  Keep(line);
}

void TerminalConsole::ClearScreen() {
  ActOnPendingBreak();
  EraseStatusLine();
  kept_size_ = 0;
  ClearTerminal();
}

void TerminalConsole::Keep(std::string_view line) {
  const size_t needed = line.size() + 1;
  if (needed > kKeptBytes) {  // longer than all we keep: its end only
    line.remove_prefix(needed - kKeptBytes);
    kept_size_ = 0;
  }
  if (kept_size_ + line.size() + 1 > kKeptBytes) {
    // Drops whole lines from the front until the new one fits.
    std::string_view kept(kept_, kept_size_);
    size_t drop = 0;
    while (kept_size_ - drop + line.size() + 1 > kKeptBytes) {
      size_t end = kept.find('\n', drop);
      drop = end == std::string_view::npos ? kept_size_ : end + 1;
    }
    std::memmove(kept_, kept_ + drop, kept_size_ - drop);
    kept_size_ -= drop;
  }
  std::memcpy(kept_ + kept_size_, line.data(), line.size());
  kept_size_ += line.size();
  kept_[kept_size_++] = '\n';
}

}  // namespace agenda
