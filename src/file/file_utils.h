#ifndef AGENDA_FILE_FILE_UTILS_H_
#define AGENDA_FILE_FILE_UTILS_H_

#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/dos_services.h"

namespace agenda {

// Forces file's data to disk: duplicates its handle and closes the duplicate,
// so the handle keeps its position and its locks. When the duplicate is
// refused, closes the handle itself and opens the file again by its name in
// open_mode (handle kInvalidHandle while that fails; the reopened handle is
// set to the old handle's position but holds none of its locks). Returns 0 or
// the DOS code of the failing call.
uint16_t CommitFile(DosServices& dos, DosFile& file, uint8_t open_mode);

// True when name can be opened in open_mode; opens and closes it again, and
// absorbs every error of both.
bool FileExists(DosServices& dos, std::string_view name, uint8_t open_mode);

}  // namespace agenda

#endif  // AGENDA_FILE_FILE_UTILS_H_
