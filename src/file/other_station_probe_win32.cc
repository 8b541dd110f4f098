// The other station of the lock map's tests on Windows: a handle of its own,
// opened by a DosServices object of its own. Win32 locks belong to the
// handle's file object, so this handle meets every lock of the engine's
// handles as another process would.

#include <windows.h>

#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "file/locking_test_support.h"
#include "platform/win32_dos_services.h"

namespace agenda::testing {

std::string ProbeFromOtherStation(const std::string& path, const std::vector<Range>& ranges) {
  Win32DosServices dos;
  DosHandle handle = kInvalidHandle;
  EXPECT_EQ(dos.Open(path, kOpenReadWriteDenyNone, &handle), 0) << path;
  std::string answers;
  for (const Range& r : ranges) {
    DosCode answer = dos.LockRegion(handle, r.first, r.second);
    if (answer == 0) {
      EXPECT_EQ(dos.UnlockRegion(handle, r.first, r.second), 0);
      answers += 'F';
    } else {
      answers += answer == code::kLockViolation ? 'H' : 'E';
    }
  }
  EXPECT_EQ(dos.Close(handle), 0);
  return answers;
}

int OpenHandleCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
  return static_cast<int>(count);
}

}  // namespace agenda::testing
