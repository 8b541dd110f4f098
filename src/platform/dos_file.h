#ifndef AGENDA_PLATFORM_DOS_FILE_H_
#define AGENDA_PLATFORM_DOS_FILE_H_

#include <cstdint>
#include <string>
#include <utility>

#include "platform/dos_services.h"

namespace agenda {

// A DOS file as the file layer holds one: the name it is bound to, which
// every open and reopen goes by, and its handle while it is open
// (kInvalidHandle otherwise). The handle is only ever one an open of this
// file answered, and a close always gives it up, so no number that is no
// longer the file's stays in it: a later open given the same number for
// another file would otherwise read and write that file.
//
// Borrows the services of each call; they must be the ones that gave the
// handle.
class DosFile {
 public:
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Binds the file to name; its next open goes by it. The handle is not
  // touched.
  void Bind(std::string name) { name_ = std::move(name); }

  // Opens the file by its name in open_mode and keeps the handle the open
  // answered. Returns 0 with the file open; the open's code with the file as
  // it was (not open, for every caller: none opens an open file).
  DosCode Open(DosServices& dos, uint8_t open_mode) {
    DosHandle opened = kInvalidHandle;
    const DosCode answer = dos.Open(name_, open_mode, &opened);
    if (answer == 0) handle_ = opened;
    return answer;
  }

  // Closes the handle and gives it up whatever the close answers: a close
  // that failed may still have freed the number, so it is never tried twice
  // and never used again. Every lock the handle held goes with it. Returns
  // the close's code (the platform's answer for kInvalidHandle when the file
  // was not open).
  DosCode Close(DosServices& dos) {
    const DosCode answer = dos.Close(handle_);
    handle_ = kInvalidHandle;
    return answer;
  }

  // The handle of the open file; kInvalidHandle while not open.
  DosHandle Handle() const { return handle_; }
  // The name the file is bound to; empty until bound.
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return handle_ != kInvalidHandle; }

 private:
  DosHandle handle_ = kInvalidHandle;  // the open's answer, or kInvalidHandle
  std::string name_;                   // the name every open goes by
};

}  // namespace agenda

#endif  // AGENDA_PLATFORM_DOS_FILE_H_
