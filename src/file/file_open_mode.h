#ifndef AGENDA_FILE_FILE_OPEN_MODE_H_
#define AGENDA_FILE_FILE_OPEN_MODE_H_

#include <cstdint>

namespace agenda {

// The process-wide DOS open mode of every file the engine opens (the
// existence test, the table file, the memo file). DOS starts with 2 (read and
// write, compatibility sharing); the table engine's start-up sets 42h.
uint8_t FileOpenMode();
void SetFileOpenMode(uint8_t mode);

}  // namespace agenda

#endif  // AGENDA_FILE_FILE_OPEN_MODE_H_
