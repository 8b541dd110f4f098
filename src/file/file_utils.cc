#include "file/file_utils.h"

namespace agenda {

uint16_t CommitFile(DosServices& dos, DosFile& file, uint8_t open_mode) {
  // Closing a duplicate makes the file's data and directory entry reach the
  // disk, while the handle itself stays open with its position and locks.
  DosHandle duplicate = kInvalidHandle;
  if (dos.Duplicate(file.handle, &duplicate) == 0) return dos.Close(duplicate);

  // No handle to spare: close the file itself and open it again. The locks
  // of the old handle are gone with it; its position is carried over, so a
  // caller that goes on reading or writing without a seek stays where it
  // was and never lands on the header at offset 0.
  uint32_t position = 0;
  const bool has_position = dos.GetPosition(file.handle, &position) == 0;
  if (DosCode code = dos.Close(file.handle)) return code;
  file.handle = kInvalidHandle;
  DosHandle reopened = kInvalidHandle;
  if (DosCode code = dos.Open(file.name, open_mode, &reopened)) return code;
  file.handle = reopened;
  if (has_position && position != 0) return dos.Seek(file.handle, position);
  return 0;
}

bool FileExists(DosServices& dos, std::string_view name, uint8_t open_mode) {
  DosHandle handle = kInvalidHandle;
  if (dos.Open(name, open_mode, &handle) != 0) return false;
  dos.Close(handle);  // its answer is absorbed
  return true;
}

}  // namespace agenda
