#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "screen/break.h"
#include "screen/terminal_of_stderr.h"
#include "screen/terminal_status_line.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace agenda {

#ifndef _WIN32
// The handler of SIGTSTP and SIGWINCH while the line shows.
void FollowTerminal(int signal_number);
#endif

namespace {

TerminalStatusLine* current = nullptr;

#ifndef _WIN32
// Kept while the handlers are in place, and put back when they go.
struct sigaction stop_before = {};
struct sigaction resize_before = {};

extern "C" void OnStopOrResize(int signal_number) { FollowTerminal(signal_number); }

// Keeps the handlers from running while the line's state changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGWINCH);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};
#else
// The Windows console sends no such signals: nothing to hold.
class SignalsHeld {
 public:
  SignalsHeld() = default;
  ~SignalsHeld() {}  // NOLINT(modernize-use-equals-default): a scope guard, used as one
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};
#endif

}  // namespace

#ifndef _WIN32
// Ctrl-Z: the line goes before the program stops (as the default action
// stops it, from inside the handler) and comes back once it is continued.
// A new width: the line, with every row a narrower terminal rewrapped it
// into, goes, and comes back cut to the new width.
void FollowTerminal(int signal_number) {
  const int saved_errno = errno;
  TerminalStatusLine* line = current;
  const bool shows = line != nullptr && line->showing_;
  if (shows) line->EraseDrawn();
  if (signal_number == SIGTSTP) {
    struct sigaction stop = {};
    struct sigaction ours = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t just_stop;
    sigemptyset(&just_stop);
    sigaddset(&just_stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
    raise(SIGTSTP);  // stopped here until the shell continues the program
    sigprocmask(SIG_BLOCK, &just_stop, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
  }
  if (shows) line->Draw();
  errno = saved_errno;
}
#endif

bool TerminalStatusLine::Wanted() { return StandardErrorTakesStatusLine(); }

TerminalStatusLine::TerminalStatusLine() {
  const std::string el = ClearToEndOfLine();
  // Without the sequence the line is written over with blanks (Clear).
  if (!el.empty()) erase_ = "\r" + el;
  up_ = CursorUpOneRow();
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
  SignalsHeld held;
  text = text.substr(0, kMaxText);
  if (showing_) {
    EraseDrawn();
  } else {
    WriteToStandardErrorNow("\r", 1);
  }
  std::memcpy(text_, text.data(), text.size());
  text_size_ = text.size();
  Draw();
  showing_ = true;
#ifndef _WIN32
  if (!following_) {
    struct sigaction follow = {};
    follow.sa_handler = OnStopOrResize;
    sigemptyset(&follow.sa_mask);
    sigaddset(&follow.sa_mask, SIGTSTP);
    sigaddset(&follow.sa_mask, SIGWINCH);
    follow.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &follow, &stop_before);
    sigaction(SIGWINCH, &follow, &resize_before);
    following_ = true;
  }
#endif
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void TerminalStatusLine::Clear() {
  SignalsHeld held;
  if (!showing_) return;
  EraseDrawn();
  showing_ = false;
#ifndef _WIN32
  if (following_) {
    sigaction(SIGTSTP, &stop_before, nullptr);
    sigaction(SIGWINCH, &resize_before, nullptr);
    following_ = false;
  }
#endif
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void TerminalStatusLine::Draw() {
  // The last column stays free: a line that reaches it wraps on some
  // terminals, and a wrapped line cannot be erased from its start.
  const size_t columns = StandardErrorColumns();
  size_t width = std::min(text_size_, columns - 1);
  // A line cut short ends after its last whole part (parts end at ", " or
  // ": "), else after its last whole word: a number cut off in its middle
  // would show another number, and one without its unit says nothing. What
  // matters comes first in the texts, so the cut keeps it.
  if (width < text_size_) width = CutWidth(width);
  WriteToStandardErrorNow(text_, width);
  shown_width_ = width;
  drawn_columns_ = columns;
}

size_t TerminalStatusLine::CutWidth(size_t width) const {
  const auto ends_part = [this](size_t at) {
    return text_[at] == ' ' && at > 0 && (text_[at - 1] == ',' || text_[at - 1] == ':');
  };
  for (size_t at = width; at > 1; --at) {
    if (ends_part(at)) return at - 1;
  }
  for (size_t at = width; at > 0; --at) {
    if (text_[at] == ' ') return at;
  }
  return width;
}

void TerminalStatusLine::EraseDrawn() const {
  // A terminal narrowed below the line's width rewraps it into rows (tmux,
  // VTE, Windows Terminal), the cursor on the last: each is erased, from
  // the last up.
  const size_t columns = StandardErrorColumns();
  size_t rows = 1;
  if (!up_.empty() && columns < drawn_columns_ && shown_width_ > columns) {
    rows = (shown_width_ + columns - 1) / columns;
  }
  for (size_t row = 0; row < rows; ++row) {
    if (row > 0) WriteToStandardErrorNow(up_.data(), up_.size());
    if (!erase_.empty()) {
      WriteToStandardErrorNow(erase_.data(), erase_.size());
      continue;
    }
    // A terminal without clear-to-end-of-line: blanks over what was shown.
    static constexpr char kBlanks[] = "                                ";
    WriteToStandardErrorNow("\r", 1);
    for (size_t left = std::min(shown_width_, columns - 1); left > 0;) {
      const size_t n = std::min(left, sizeof kBlanks - 1);
      WriteToStandardErrorNow(kBlanks, n);
      left -= n;
    }
    WriteToStandardErrorNow("\r", 1);
  }
}

bool EraseStatusLine() {
  if (current == nullptr) return false;
  const bool was_showing = current->showing_;
  current->Clear();
  return was_showing;
}

}  // namespace agenda
