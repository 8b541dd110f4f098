#ifndef AGENDA_FILE_COMMIT_H_
#define AGENDA_FILE_COMMIT_H_

// Internal to the file layer: the commit after every write (the include
// check refuses this header outside src/file).

#include <cstdint>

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

}  // namespace agenda

#endif  // AGENDA_FILE_COMMIT_H_
