// The standard descriptors on Windows. A table never lands on one here (the
// DOS services open files as Win32 handles, not C descriptors), but one that
// the program was started without would make every line of it a failed
// write: it becomes the NUL device, as /dev/null stands in on Linux.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "platform/standard_descriptors.h"
#include "platform/win32_dos_services.h"

namespace agenda {

bool OpenClosedStandardDescriptors(ClosedStandardDescriptors* closed) {
  static constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                               STD_ERROR_HANDLE};
  bool* const noted[] = {&closed->input, &closed->output, &closed->error};
  for (int fd = 0; fd <= 2; ++fd) {
    // -1: not open; -2: open but without a handle (started without one).
    const intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    *noted[fd] = true;
    const int opened = _open("NUL", _O_RDWR | _O_BINARY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = _dup2(opened, fd) == 0;
      _close(opened);
      if (!moved) return false;
    }
    // The console functions ask for the system's standard handle, not the
    // C library's.
    SetStdHandle(kStandardHandles[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  }
  return true;
}

bool StandardStreamFile(StandardStream stream, FileIdentity* identity) {
  const intptr_t handle = _get_osfhandle(static_cast<int>(stream));
  if (handle == -1 || handle == -2) return false;
  HANDLE file = reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
  return GetFileType(file) == FILE_TYPE_DISK && Win32FileIdentity(file, identity);
}

}  // namespace agenda
