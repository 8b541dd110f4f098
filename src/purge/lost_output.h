#ifndef AGENDA_PURGE_LOST_OUTPUT_H_
#define AGENDA_PURGE_LOST_OUTPUT_H_

#include <string>

namespace agenda {

// The line for standard error that says why the program's lines on standard
// output did not arrive, with its line break: standard output was closed
// when the program started (output_closed: its lines went to the null
// device standing in for it), or a line was refused with errno error_number
// (a full disk, /dev/full, a file size limit, a closed pipe).
std::string LostOutputText(bool output_closed, int error_number);

}  // namespace agenda

#endif  // AGENDA_PURGE_LOST_OUTPUT_H_
