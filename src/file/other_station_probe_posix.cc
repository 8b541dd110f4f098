// The other station of the lock map's tests on Linux: a forked process.

#include <dirent.h>

#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "file/locking_test_support.h"
#include "platform/forked_child.h"
#include "platform/posix_dos_services.h"

namespace agenda::testing {

// Answers one letter per range, in order: F for free, H for held by another station, E for any
// other error. Each free range is unlocked at once, so a later range in the list may overlap it.
std::string ProbeFromOtherStation(const std::string& path, const std::vector<Range>& ranges) {
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    DosHandle handle = kInvalidHandle;
    if (dos.Open(path, kOpenReadWriteDenyNone, &handle) != 0) return 1;
    for (const Range& r : ranges) {
      DosCode answer = dos.LockRegion(handle, r.first, r.second);
      if (answer == 0) {
        if (dos.UnlockRegion(handle, r.first, r.second) != 0) return 2;
        self.Send('F');
      } else {
        self.Send(answer == code::kLockViolation ? 'H' : 'E');
      }
    }
    return 0;
  });
  std::string answers;
  for (size_t i = 0; i < ranges.size(); ++i) answers += station.Receive();
  EXPECT_EQ(station.Wait(), 0);
  return answers;
}

int OpenHandleCount() {
  int count = 0;
  // opendir takes a descriptor of its own, which is counted too. The result is therefore good for
  // comparing with another call of this function, not as an exact number.
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace agenda::testing
