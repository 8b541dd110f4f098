#include "file/file_open.h"

#include <cstddef>
#include <string>

#include "errors/error_codes.h"
#include "file/lock_range.h"
#include "platform/dos_services.h"

namespace agenda {
namespace {

// Only this many characters of a file name name the file, as DOS keeps them.
constexpr size_t kNameLimit = 79;

// Adds the network-shareable bit to the file's attributes. Both calls may
// fail without consequence.
void MarkShareable(DosServices& dos, const std::string& name) {
  uint16_t attributes = 0;
  if (dos.GetAttributes(name, &attributes) != 0) attributes = 0;
  dos.SetAttributes(name, static_cast<uint16_t>(attributes | kAttributeShareable));
}

}  // namespace

int16_t OpenEngineFile(DosServices& dos, std::string_view name, OpenMode mode,
                       uint8_t dos_open_mode, CodeLocation close_location, DosFile* file,
                       FileLocks* locks) {
  const bool shared = IsShared(mode);
  file->Bind(std::string(name.substr(0, kNameLimit)));
  if (shared) MarkShareable(dos, file->Name());

  const DosCode answer = file->Open(dos, dos_open_mode);
  if (answer != 0) return static_cast<int16_t>(answer);

  if (shared && !locks->TakeShareSlot()) {
    CloseAfterFailedShareTest(dos, file, close_location);
    return code::kLocked;
  }
  return code::kOk;
}

}  // namespace agenda
