#ifndef AGENDA_FILE_FILE_UTILS_H_
#define AGENDA_FILE_FILE_UTILS_H_

#include <cstdint>
#include <string_view>

#include "file/locking.h"
#include "platform/dos_file.h"
#include "platform/dos_services.h"

namespace agenda {

// True when name can be opened in open_mode; opens and closes it again, and
// absorbs every error of both. *open_answer (when given) receives what the
// open answered.
bool FileExists(DosServices& dos, std::string_view name, uint8_t open_mode,
                DosCode* open_answer = nullptr);

}  // namespace agenda

#endif  // AGENDA_FILE_FILE_UTILS_H_
