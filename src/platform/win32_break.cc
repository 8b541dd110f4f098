// Ctrl-C on Windows: the console calls the handler on a thread of its own.
// The handler only notes the break, as the SIGINT handler does on Linux; the
// program acts on it at its next console output or DOS call, or at once when
// the main thread waits for a lock (BreakableWait).

#include "platform/win32_break.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/break.h"

namespace agenda {
namespace {

std::atomic<bool> break_pending{false};
std::atomic<int> waits{0};

void EndWithBreak() {
  // What was typed ahead goes, as the text screen's Ctrl-Break empties the
  // keyboard buffer.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD console_mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &console_mode)) {
    FlushConsoleInputBuffer(input);
  }
  std::fflush(stdout);
  std::fputs("^C\n", stdout);
  std::fflush(stdout);
  std::exit(kBreakExitCode);
}

BOOL WINAPI NoteBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  break_pending = true;
  if (waits.load() > 0) EndWithBreak();
  return TRUE;
}

}  // namespace

void InstallBreakHandler() { SetConsoleCtrlHandler(NoteBreak, TRUE); }

bool BreakPending() { return break_pending.load(); }

void ActOnPendingBreak() {
  if (!break_pending.load()) return;
  EndWithBreak();
}

BreakableWait::BreakableWait() {
  ++waits;
  // A break that came just before the wait began is acted on here.
  ActOnPendingBreak();
}

BreakableWait::~BreakableWait() { --waits; }

}  // namespace agenda
