#include "file/file_utils.h"

#include "errors/error_codes.h"
#include "file/commit.h"

namespace agenda {

uint16_t CommitFile(DosServices& dos, DosFile& file, uint8_t open_mode, FileLocks& locks) {
  // Where the services commit a handle in one call (Windows: a flush), it is
  // the whole commit: a duplicate's close would commit nothing more, and
  // costs two calls more.
  if (dos.HasCommit()) return dos.Commit(file.Handle());
  // Closing a duplicate makes the file's data and directory entry reach the
  // disk, while the handle itself stays open with its position and locks.
  DosHandle duplicate = kInvalidHandle;
  if (dos.Duplicate(file.Handle(), &duplicate) == 0) return dos.Close(duplicate);

  // No handle to spare: close the file itself and open it again. Its
  // position is carried over, so a caller that goes on reading or writing
  // without a seek stays where it was and never lands on the header at
  // offset 0. The close takes every lock of the handle with it, whatever it
  // answers, and the number is no longer ours.
  uint32_t position = 0;
  const bool has_position = dos.GetPosition(file.Handle(), &position) == 0;
  const DosCode closed = file.Close(dos);
  const DosCode opened = closed != 0 ? closed : file.Open(dos, open_mode);
  if (opened != 0) {
    locks.HandleClosed();
    return opened;
  }
  const int16_t taken_back = locks.TakeBackAfterReopen();
  if (has_position && position != 0) {
    if (DosCode code = dos.Seek(file.Handle(), position)) return code;
  }
  return static_cast<uint16_t>(taken_back);
}

bool FileExists(DosServices& dos, std::string_view name, uint8_t open_mode, DosCode* open_answer) {
  DosHandle handle = kInvalidHandle;
  const DosCode opened = dos.Open(name, open_mode, &handle);
  if (open_answer != nullptr) *open_answer = opened;
  if (opened != 0) return false;
  dos.Close(handle);  // its answer is absorbed
  return true;
}

}  // namespace agenda
