#ifndef AGENDA_SCREEN_WIN32_BREAK_H_
#define AGENDA_SCREEN_WIN32_BREAK_H_

namespace agenda {

// While an object of this class lives, the thread that made it waits in a
// Win32 call that Ctrl-C cannot interrupt (a waiting LockFileEx): a Ctrl-C
// then ends the program at once from the console's handler thread, with "^C"
// and kBreakExitCode, as a break ends a waiting lock on Linux. Nothing is
// written during such a wait, so nothing is cut short.
// The constructor and the destructor are EnterBreakableWait and
// LeaveBreakableWait (break.h).
class BreakableWait {
 public:
  BreakableWait();
  ~BreakableWait();
  BreakableWait(const BreakableWait&) = delete;
  BreakableWait& operator=(const BreakableWait&) = delete;
};

// While an object of this class lives, a Ctrl-C is put into the console's
// input as the key Ctrl-C (character 3) instead of being noted as a break:
// the error box reads it there and restores the screen before the program
// ends. (A terminal under Wine turns the key into a signal before any
// program can read it.)
class BreakAsKey {
 public:
  BreakAsKey();
  ~BreakAsKey();
  BreakAsKey(const BreakAsKey&) = delete;
  BreakAsKey& operator=(const BreakAsKey&) = delete;
};

}  // namespace agenda

#endif  // AGENDA_SCREEN_WIN32_BREAK_H_
