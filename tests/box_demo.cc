// Prints two lines, reports a failed allocation through the program's error
// box, then prints "after the box" and ends with 0. Its lines go through the
// program's console, as the purge's do. The terminal tests of the box drive
// it.
#include "errors/error_object.h"
#include "screen/line_output.h"
#include "screen/terminal_console.h"
#include "screen/terminal_message_box.h"

// Under LeakSanitizer: on TERM=linux ncurses asks libgpm for the mouse, and
// libgpm keeps a few bytes of its failed connection when no gpm daemon
// answers (a test terminal has none). That is the library's, not ours. The
// slow unwinder is needed to see ncurses below libgpm, which keeps no frame
// pointers.
// The sanitizers' own hook names.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() { return "leak:mousemask_sp\n"; }
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main() {
  agenda::TerminalConsole console;
  console.WriteLine("box demo: first line before the box");
  console.WriteLine("box demo: second line before the box");
  agenda::LineOutput error_lines(stderr);
  agenda::TerminalMessageBox box(error_lines, &console);
  agenda::ErrorObject errors(box);
  errors.ReportError(514, "DBFInitAllocateDBF", "agendas", "");
  console.WriteLine("after the box");
  return console.WriteFailed() ? 1 : 0;
}
