// The program's screen on Windows: lines to standard output (the C library
// writes each line break as CR LF there); clear-screen through the console
// API, and nothing when standard output is not a console.

#include <windows.h>

#include <cstdio>

#include "screen/break.h"
#include "screen/terminal_console.h"
#include "screen/terminal_status_line.h"

namespace agenda {

void TerminalConsole::WriteLine(std::string_view line) {
  ActOnPendingBreak();
  // A status line would stand in front of the line, on the same row.
  EraseStatusLine();
  // Flushed: each line is on the screen before anything else happens, also
  // before an error report that goes to standard error.
  output_.Write(line);
  Keep(line);
}

void TerminalConsole::ClearScreen() {
  ActOnPendingBreak();
  EraseStatusLine();
  kept_size_ = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info)) {
    return;
  }
  std::fflush(stdout);
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterW(out, L' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}

}  // namespace agenda
