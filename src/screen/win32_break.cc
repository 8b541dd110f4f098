// Ctrl-C on Windows: the console calls the handler on a thread of its own.
// The handler only notes the break, as the SIGINT handler does on Linux; the
// program acts on it at its next console output or DOS call, or at once when
// the main thread waits for a lock (BreakableWait).

#include "screen/win32_break.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "screen/break.h"

namespace agenda {
namespace {

std::atomic<bool> break_pending{false};
std::atomic<int> waits{0};
std::atomic<int> breaks_to_box{0};
// Called from the console's thread too, while the main thread waits.
std::atomic<OpenLineEraser> open_line_eraser{nullptr};

// Signalled by a Ctrl-C while the error box is up; made once, and kept for
// the program's life since the handler thread may signal it at any time.
HANDLE BoxBreakEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void EndWithBreak() {
  // What was typed ahead goes, as the text screen's Ctrl-Break empties the
  // keyboard buffer.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD console_mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &console_mode)) {
    FlushConsoleInputBuffer(input);
  }
  const OpenLineEraser eraser = open_line_eraser.load();
  if (eraser != nullptr) eraser();
  std::fflush(stdout);
  std::fputs("^C\n", stdout);
  std::fflush(stdout);
  std::exit(kBreakExitCode);
}

BOOL WINAPI NoteBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (breaks_to_box.load() > 0 && BoxBreakEvent() != nullptr) {
    SetEvent(BoxBreakEvent());
    return TRUE;
  }
  break_pending = true;
  if (waits.load() > 0) EndWithBreak();
  return TRUE;
}

}  // namespace

void InstallBreakHandler() {
  // Once: a handler added twice would be called twice.
  static const bool installed = SetConsoleCtrlHandler(NoteBreak, TRUE) != 0;
  (void)installed;
}

void SetOpenLineEraser(OpenLineEraser eraser) { open_line_eraser = eraser; }

void ActOnPendingBreak() {
  if (!break_pending.load()) return;
  EndWithBreak();
}

void EnterBreakableWait() {
  ++waits;
  // A break that came just before the wait began is acted on here.
  ActOnPendingBreak();
}

void LeaveBreakableWait() { --waits; }

BreakableWait::BreakableWait() { EnterBreakableWait(); }

BreakableWait::~BreakableWait() { LeaveBreakableWait(); }

BreakToBox::BreakToBox() {
  // A Ctrl-C of an earlier box is not this one's.
  if (BoxBreakEvent() != nullptr) ResetEvent(BoxBreakEvent());
  ++breaks_to_box;
  // A box shown before the program installed the handler gets the break too.
  InstallBreakHandler();
}

BreakToBox::~BreakToBox() { --breaks_to_box; }

void* BreakToBox::Event() const { return BoxBreakEvent(); }

}  // namespace agenda
