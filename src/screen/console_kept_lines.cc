// What the program's screen keeps, the same on every system: the lines since
// its last clear-screen, which the error box puts back where it cannot
// restore the screen itself.

#include <cstring>

#include "screen/terminal_console.h"

namespace agenda {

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
