// The other station on Windows: a handle of its own, opened by a
// DosServices object of its own. Win32 locks belong to the
// handle's file object, so this handle meets every lock of the engine's
// handles as another process would.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/win32_dos_services.h"
#include "tests/support/other_station.h"

namespace agenda::testing {

std::string ProbeFromOtherStation(const std::string& path, const std::vector<Range>& ranges) {
  Win32DosServices dos;
  DosHandle handle = kInvalidHandle;
  if (dos.Open(path, kOpenReadWriteDenyNone, &handle) != 0) return "E";
  std::string answers;
  bool failed = false;
  for (const Range& r : ranges) {
    DosCode answer = dos.LockRegion(handle, r.first, r.second);
    if (answer == 0) {
      failed = failed || dos.UnlockRegion(handle, r.first, r.second) != 0;
      answers += 'F';
    } else {
      answers += answer == kDosLockViolation ? 'H' : 'E';
    }
  }
  failed = dos.Close(handle) != 0 || failed;
  return failed ? answers + 'E' : answers;
}

int OpenHandleCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
  return static_cast<int>(count);
}

}  // namespace agenda::testing
