#ifndef AGENDA_SCREEN_TERMINAL_OF_STDERR_H_
#define AGENDA_SCREEN_TERMINAL_OF_STDERR_H_

#include <cstddef>
#include <string>

namespace agenda {

// What the status line needs to know of the terminal of standard error, one
// implementation for each system.

// True when standard error is a terminal that can take a status line: on
// Linux a terminal whose TERM is set and not "dumb", on Windows a console.
bool StandardErrorTakesStatusLine();

// The terminal's clear-to-end-of-line (terminfo "el" on Linux), or "" when
// it has none: the line is then written over with blanks.
std::string ClearToEndOfLine();

// The terminal's cursor-up-one-row (terminfo "cuu1" on Linux), or "" when it
// has none or the system does not rewrap a line that a narrower window cuts.
std::string CursorUpOneRow();

// Writes bytes to standard error at once, with nothing buffered (on Linux
// with write(2) alone, so that a signal handler may call it).
void WriteToStandardErrorNow(const char* bytes, size_t size);

// Columns of the terminal of standard error (on Windows, of the console's
// visible window); 80 when it does not say.
size_t StandardErrorColumns();

}  // namespace agenda

#endif  // AGENDA_SCREEN_TERMINAL_OF_STDERR_H_
