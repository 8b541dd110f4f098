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
std::atomic<int> breaks_as_keys{0};
// Called from the console's thread too, while the main thread waits.
std::atomic<OpenLineEraser> open_line_eraser{nullptr};

// Ctrl-C as a key press and release in the console's input.
void PutBreakKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  INPUT_RECORD keys[2] = {};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
    key.bKeyDown = i == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = 'C';
    key.uChar.UnicodeChar = 3;
    key.dwControlKeyState = LEFT_CTRL_PRESSED;
  }
  DWORD written = 0;
  WriteConsoleInputW(input, keys, 2, &written);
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
  if (breaks_as_keys.load() > 0) {
    PutBreakKey();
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

BreakAsKey::BreakAsKey() {
  ++breaks_as_keys;
  // A box shown before the program installed the handler gets the key too.
  InstallBreakHandler();
}

BreakAsKey::~BreakAsKey() { --breaks_as_keys; }

}  // namespace agenda
