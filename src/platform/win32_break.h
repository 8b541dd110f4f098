#ifndef AGENDA_PLATFORM_WIN32_BREAK_H_
#define AGENDA_PLATFORM_WIN32_BREAK_H_

namespace agenda {

// While an object of this class lives, the thread that made it waits in a
// Win32 call that Ctrl-C cannot interrupt (a waiting LockFileEx): a Ctrl-C
// then ends the program at once from the console's handler thread, with "^C"
// and kBreakExitCode, as a break ends a waiting lock on Linux. Nothing is
// written during such a wait, so nothing is cut short.
class BreakableWait {
 public:
  BreakableWait();
  ~BreakableWait();
  BreakableWait(const BreakableWait&) = delete;
  BreakableWait& operator=(const BreakableWait&) = delete;
};

}  // namespace agenda

#endif  // AGENDA_PLATFORM_WIN32_BREAK_H_
