#include "file/locking.h"

#include <cstddef>

#include "errors/error_codes.h"

namespace agenda {
namespace {

// Only this many characters of a file name are looked at, as DOS keeps them.
constexpr size_t kNameLimit = 79;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The directory part of name: everything up to and including the last
// separator, or the drive ("X:") alone when the name has no separator.
std::string_view DirectoryPart(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    if (IsSeparator(name[i - 1])) return name.substr(0, i);
  }
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  return {};
}

// 1 for A, 2 for B, ...; 0 (the default drive) without a drive letter.
uint8_t DriveOf(std::string_view directory) {
  if (directory.size() < 2 || directory[1] != ':') return 0;
  char letter = directory[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return static_cast<uint8_t>(letter - 'A' + 1);
}

}  // namespace

bool ShareAvailable(DosServices& dos, std::string_view file_name) {
  std::string_view name = file_name.substr(0, kNameLimit);
  std::string_view directory = DirectoryPart(name);
  bool remote = false;
  // A drive the query does not know is taken as local: the sharing check
  // below still decides, and the open that follows reports the real fault.
  if (dos.IsDriveRemote(DriveOf(directory), directory, &remote) == 0 && remote) return true;
  return dos.IsFileSharingInstalled();
}

bool ShareTest(DosServices& dos, const DosFile& file, LockRecord* lock_record) {
  lock_record->handle_record = file;
  const DosFile& handle = lock_record->handle_record;
  // The share-test byte shows that locking works on the file. A lock
  // violation shows it just as well: another station is running its own
  // share test at this moment. Failing then would refuse a station only for
  // opening at the same instant as another, so only a byte this station got
  // is unlocked, and only other refusals fail the test.
  const DosCode answer = dos.LockRegion(handle.handle, kShareTestOffset, 1);
  if (answer == 0) {
    if (LockRange(dos, handle, kUnlock, kShareTestOffset, 1) != 0) return false;
  } else if (answer != static_cast<DosCode>(code::kLockViolation)) {
    return false;
  }
  for (int16_t slot = 0; slot < kShareSlots; ++slot) {
    lock_record->ShareSlot = slot;
    if (LockRange(dos, handle, kLockOnce, kShareSlotOffset + static_cast<uint32_t>(slot), 1) == 0) {
      return true;  // the slot stays locked until the handle is closed
    }
  }
  lock_record->ShareSlot = kShareSlots;
  return false;
}

void CloseAfterFailedShareTest(DosServices& dos, DosFile* file, CodeLocation where) {
  DosCode closed = dos.Close(file->handle);
  file->handle = kInvalidHandle;  // a close is never tried twice
  if (closed != 0) RuntimeErrorStop(closed, where);
}

}  // namespace agenda
