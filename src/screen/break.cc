#include "screen/break.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace agenda {
namespace {

volatile sig_atomic_t break_pending = 0;
// Whether the terminal's driver sent the signal (the key, not a kill).
volatile sig_atomic_t break_from_terminal = 0;
OpenLineEraser open_line_eraser = nullptr;

extern "C" void NoteBreak(int, siginfo_t* info, void*) {
  break_pending = 1;
  if (info != nullptr && info->si_code == SI_KERNEL) break_from_terminal = 1;
}

// Whether the terminal has shown "^C" itself: the key was pressed there, and
// the terminal on standard output echoes control characters as it does by
// default. Printing ours as well would show "^C^C".
bool TerminalEchoedBreak() {
  if (break_from_terminal == 0 || isatty(STDOUT_FILENO) != 1) return false;
  struct termios modes;
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) return false;
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ECHOCTL) != 0;
}

}  // namespace

void InstallBreakHandler() {
  struct sigaction action = {};
  action.sa_sigaction = NoteBreak;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a lock call waiting in the kernel must return with EINTR
  // so that the break is acted on at once.
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGINT, &action, nullptr);
}

void SetOpenLineEraser(OpenLineEraser eraser) { open_line_eraser = eraser; }

void ActOnPendingBreak() {
  if (break_pending == 0) return;
  const bool erased = open_line_eraser != nullptr && open_line_eraser();
  // What was typed ahead goes, as the text screen's Ctrl-Break empties the
  // keyboard buffer.
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  std::fflush(stdout);
  std::fputs(!erased && TerminalEchoedBreak() ? "\n" : "^C\n", stdout);
  std::fflush(stdout);
  std::exit(kBreakExitCode);
}

void EnterBreakableWait() {}

void LeaveBreakableWait() {}

}  // namespace agenda
