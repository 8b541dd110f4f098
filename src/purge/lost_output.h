#ifndef AGENDA_PURGE_LOST_OUTPUT_H_
#define AGENDA_PURGE_LOST_OUTPUT_H_

#include <string>
#include <string_view>

#include "platform/standard_descriptors.h"

namespace agenda {

// The line for the other stream that says why the program's lines on stream
// did not arrive, with its line break: stream was closed when the program
// started (closed: its lines went to the null device standing in for it),
// or a line was refused with errno error_number (a full disk, /dev/full, a
// file size limit, a closed pipe). The line starts with program's name.
std::string LostOutputText(StandardStream stream, bool closed, int error_number,
                           std::string_view program);

}  // namespace agenda

#endif  // AGENDA_PURGE_LOST_OUTPUT_H_
