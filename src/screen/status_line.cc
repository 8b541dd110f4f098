#include <cstdio>

#include "screen/break.h"
#include "screen/terminal_of_stderr.h"
#include "screen/terminal_status_line.h"

namespace agenda {
namespace {

TerminalStatusLine* current = nullptr;

}  // namespace

bool TerminalStatusLine::Wanted() { return StandardErrorTakesStatusLine(); }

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
  const size_t width = StandardErrorColumns() - 1;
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
