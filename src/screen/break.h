#ifndef AGENDA_SCREEN_BREAK_H_
#define AGENDA_SCREEN_BREAK_H_

namespace agenda {

// Ctrl-C (SIGINT) plays the part of DOS's Ctrl-Break: the handler only notes
// it; the program acts on it at its next console output or DOS call by
// printing "^C" and a line break and ending with exit code 255. Records
// already written stay written. On Windows the console's control handler
// (SetConsoleCtrlHandler) takes SIGINT's part; see win32_break.h.

// Installs the SIGINT handler (without SA_RESTART, so a waiting lock call
// returns and sees the break).
void InstallBreakHandler();

// When a break is pending: flushes standard output, prints "^C" and a line
// break, and ends the program with exit code 255. Otherwise returns. Where
// the key was pressed on the terminal of standard output and that terminal
// echoed it as "^C" already, only the line break: one "^C" on the screen.
void ActOnPendingBreak();

// A line left open on the terminal, such as a status line, is erased
// through eraser before the break is printed; it answers whether there was
// one. Erasing it takes a "^C" the terminal echoed with it, so "^C" is then
// printed in full. nullptr: none.
using OpenLineEraser = bool (*)();
void SetOpenLineEraser(OpenLineEraser eraser);

// Entered and left around a wait in the kernel that Ctrl-C cannot
// interrupt (Windows: a waiting LockFileEx): a Ctrl-C then ends the program
// at once from the console's handler thread, with "^C" and kBreakExitCode.
// Elsewhere a break interrupts the wait itself, and these do nothing. The
// break policy main injects into the platform layer calls them.
void EnterBreakableWait();
void LeaveBreakableWait();

// The exit code after Ctrl-C.
inline constexpr int kBreakExitCode = 255;

}  // namespace agenda

#endif  // AGENDA_SCREEN_BREAK_H_
