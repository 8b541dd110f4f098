// The other station on Linux: a forked process.

#include <dirent.h>

#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/posix_dos_services.h"
#include "tests/doubles/forked_child.h"
#include "tests/support/other_station.h"

namespace agenda::testing {

std::string ProbeFromOtherStation(const std::string& path, const std::vector<Range>& ranges) {
  // The child opens the file itself, so the handle it probes with is never one of the caller's.
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    DosHandle handle = kInvalidHandle;
    if (dos.Open(path, kOpenReadWriteDenyNone, &handle) != 0) return 1;
    for (const Range& r : ranges) {
      DosCode answer = dos.LockRegion(handle, r.first, r.second);
      if (answer == 0) {
        // The lock is given back before the answer goes out, so once 'F' is read the station no
        // longer holds that range.
        if (dos.UnlockRegion(handle, r.first, r.second) != 0) return 2;
        self.Send('F');
      } else {
        self.Send(answer == kDosLockViolation ? 'H' : 'E');
      }
    }
    return 0;
  });
  std::string answers;
  // One answer is read per range, in the order the child sends them.
  for (size_t i = 0; i < ranges.size(); ++i) answers += station.Receive();
  if (station.Wait() != 0) answers += 'E';
  return answers;
}

int OpenHandleCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    // Descriptor entries are named by number; only "." and ".." start with a dot.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace agenda::testing
