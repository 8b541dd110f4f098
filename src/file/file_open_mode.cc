#include "file/file_open_mode.h"

namespace agenda {
namespace {

// DOS starts every program with mode 2 (read and write, compatibility
// sharing); the table engine's start-up replaces it with 42h.
uint8_t open_mode = 2;

}  // namespace

uint8_t FileOpenMode() { return open_mode; }

void SetFileOpenMode(uint8_t mode) { open_mode = mode; }

}  // namespace agenda
