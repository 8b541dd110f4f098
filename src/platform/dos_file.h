#ifndef AGENDA_PLATFORM_DOS_FILE_H_
#define AGENDA_PLATFORM_DOS_FILE_H_

#include <string>

#include "platform/dos_services.h"

namespace agenda {

// A DOS file as the file layer holds one: its handle (kInvalidHandle while
// not open) and the name it was bound to, for a reopen by name.
struct DosFile {
  DosHandle handle = kInvalidHandle;
  std::string name;

  bool IsOpen() const { return handle != kInvalidHandle; }
};

}  // namespace agenda

#endif  // AGENDA_PLATFORM_DOS_FILE_H_
