// The standard descriptors on Windows. A table never lands on one here (the
// DOS services open files as Win32 handles, not C descriptors), but one that
// the program was started without would make every line of it a failed
// write: it becomes the NUL device, as /dev/null stands in on Linux.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/standard_descriptors.h"
#include "platform/win32_dos_services.h"

namespace agenda {
namespace {

// The identity of the file that the final path name of file leads to; false
// when the handle names none or that file cannot be identified either.
bool FileNamedByFinalPath(HANDLE file, FileIdentity* identity) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD size = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                         FILE_NAME_NORMALIZED);
  if (size >= path.size()) {
    path.assign(size, L'\0');
    size = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                     FILE_NAME_NORMALIZED);
  }
  if (size == 0 || size >= path.size()) return false;
  path.resize(size);
  // No access at all: nothing of the file is touched, whoever holds it.
  HANDLE named =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool known = Win32FileIdentity(named, identity);
  CloseHandle(named);
  return known;
}

}  // namespace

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

StreamFile StandardStreamFile(StandardStream stream, FileIdentity* identity) {
  const intptr_t handle = _get_osfhandle(static_cast<int>(stream));
  if (handle == -1 || handle == -2) return StreamFile::kNone;
  HANDLE file = reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
  if (GetFileType(file) != FILE_TYPE_DISK) return StreamFile::kNone;
  if (Win32FileIdentity(file, identity)) {
    // Wine 10 reads the index of a file that a Linux shell redirected the
    // program's output into, and answers its volume's serial number as 0
    // (Wine 8 fails the call, see below): the volume is not known then.
    return identity->volume != 0 ? StreamFile::kKnown : StreamFile::kVolumeUnknown;
  }
  // A handle whose file the system cannot identify may still name its path:
  // the file that path leads to is the one written to.
  if (FileNamedByFinalPath(file, identity)) return StreamFile::kKnown;
  // Wine cannot read the volume of a file that a Linux shell redirected the
  // program's output into: GetFileInformationByHandle (and
  // GetFinalPathNameByHandleW) answer ERROR_INVALID_HANDLE on it, while the
  // writes go into the file all the same. Its index it can read; the
  // volume's serial number it answers as 0.
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    uint64_t low = 0;
    uint64_t high = 0;
    static_assert(sizeof id.FileId.Identifier == sizeof low + sizeof high);
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    // An index of 64 bits, as GetFileInformationByHandle gives it for the
    // table; one of 128 bits (ReFS) cannot be compared with that.
    if (high == 0) {
      identity->volume = 0;
      identity->file = low;
      return StreamFile::kVolumeUnknown;
    }
  }
  return StreamFile::kUnknown;
}

}  // namespace agenda
