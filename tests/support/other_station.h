#ifndef AGENDA_TESTS_SUPPORT_OTHER_STATION_H_
#define AGENDA_TESTS_SUPPORT_OTHER_STATION_H_

// Another station looking at a table's locks, for tests on real files.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace agenda::testing {

using Range = std::pair<uint32_t, uint32_t>;  // offset, length

// Asks another station with a handle of its own whether any byte of each
// range is locked: 'H' held, 'F' free, 'E' another answer (and one 'E' more
// when the station could not open the file or failed otherwise). On Linux
// the station is a forked process; on Windows a second handle of this
// process, which Win32 locks keep apart just as they keep processes apart.
std::string ProbeFromOtherStation(const std::string& path, const std::vector<Range>& ranges);

// The number of files (descriptors, handles) the process has open.
int OpenHandleCount();

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_OTHER_STATION_H_
