#ifndef AGENDA_FILE_FILE_UTILS_H_
#define AGENDA_FILE_FILE_UTILS_H_

#include <cstdint>
#include <string_view>

#include "file/locking.h"
#include "platform/dos_file.h"
#include "platform/dos_services.h"

namespace agenda {

// Forces file's data to disk: by the services' commit where they have one
// (DosServices::HasCommit; a failed commit answers its code, the handle and
// its locks kept), else by duplicating its handle and closing the duplicate,
// so the handle keeps its position and its locks. When the duplicate is
// refused, closes the handle itself and opens the file again by its name in
// open_mode, set to the old handle's position. The close gave back every
// lock the handle held, the share slot among them, so locks then takes them
// back (FileLocks::TakeBackAfterReopen): 540 when one could not be. After a
// failed close or reopen the handle is kInvalidHandle (never a closed
// number that a later open could be given for another file) and nothing is
// held. Returns 0 or the DOS code of the failing call.
uint16_t CommitFile(DosServices& dos, DosFile& file, uint8_t open_mode, FileLocks& locks);

// True when name can be opened in open_mode; opens and closes it again, and
// absorbs every error of both. *open_answer (when given) receives what the
// open answered.
bool FileExists(DosServices& dos, std::string_view name, uint8_t open_mode,
                DosCode* open_answer = nullptr);

}  // namespace agenda

#endif  // AGENDA_FILE_FILE_UTILS_H_
