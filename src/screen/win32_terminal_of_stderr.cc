// The console of standard error on Windows. Its line is erased with blanks:
// a console takes no escape sequences unless asked to.

#include <windows.h>

#include <cstdio>

#include "screen/terminal_of_stderr.h"

namespace agenda {
namespace {

HANDLE StandardError() { return GetStdHandle(STD_ERROR_HANDLE); }

}  // namespace

bool StandardErrorTakesStatusLine() {
  HANDLE error = StandardError();
  DWORD mode = 0;
  return error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode) != 0;
}

std::string ClearToEndOfLine() { return ""; }

size_t StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StandardError(), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<size_t>(columns) : 80;
}

// The console cuts no line into rows of its own when its window narrows:
// nothing above the line is ever erased.
std::string CursorUpOneRow() { return ""; }

void WriteToStandardErrorNow(const char* bytes, size_t size) {
  std::fwrite(bytes, 1, size, stderr);
  std::fflush(stderr);
}

}  // namespace agenda
