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

// While an object of this class lives, a Ctrl-C is not noted as a break:
// it signals Event(), which the error box waits on beside its input, so that
// the box restores the screen before the program ends. (The handler sees
// every Ctrl-C: the console's own, and a terminal's signal under Wine; a read
// of the console's keys may not, and a key put into its input for the box is
// dropped again by a console that processes Ctrl-C.)
class BreakToBox {
 public:
  BreakToBox();
  ~BreakToBox();
  BreakToBox(const BreakToBox&) = delete;
  BreakToBox& operator=(const BreakToBox&) = delete;

  // The Win32 event signalled by a Ctrl-C while this object lives; null
  // when none could be made, and a Ctrl-C is then noted as a break, acted
  // on once the box is gone.
  void* Event() const;
};

}  // namespace agenda

#endif  // AGENDA_SCREEN_WIN32_BREAK_H_
