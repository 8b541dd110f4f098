#include "screen/break.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace agenda {
namespace {

volatile sig_atomic_t break_pending = 0;

extern "C" void NoteBreak(int) { break_pending = 1; }

}  // namespace

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a lock call waiting in the kernel must return with EINTR
  // so that the break is acted on at once.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

void ActOnPendingBreak() {
  if (break_pending == 0) return;
  // What was typed ahead goes, as the text screen's Ctrl-Break empties the
  // keyboard buffer.
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  std::fflush(stdout);
  std::fputs("^C\n", stdout);
  std::fflush(stdout);
  std::exit(kBreakExitCode);
}

}  // namespace agenda
