#ifndef AGENDA_TESTS_DOUBLES_DOS_CALL_LOG_H_
#define AGENDA_TESTS_DOUBLES_DOS_CALL_LOG_H_

// For tests: the DOS calls as the doubles count and log them. Part of
// agenda_testing.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace agenda {

// One kind per method of DosServices.
enum class DosCallKind : uint8_t {
  kOpen,
  kClose,
  kRead,
  kWrite,
  kSeek,
  kGetPosition,
  kGetAttributes,
  kSetAttributes,
  kDuplicate,
  kLock,      // LockRegion
  kUnlock,    // UnlockRegion
  kLockWait,  // LockRegionWait
  kIsDriveRemote,
  kIsFileSharingInstalled,
  kCommit,
};
inline constexpr size_t kDosCallKindCount = 15;

// The word the log uses: "open", "close", "read", "write", "seek", "tell",
// "getattr", "setattr", "dup", "lock", "unlock", "lockwait", "remote",
// "sharing", "commit".
std::string_view DosCallKindName(DosCallKind kind);

// The call that commits a file through dos: kCommit where the services
// have one (Windows), else kClose, of the duplicate that commits as DOS did.
inline DosCallKind CommitCallKind(DosServices& dos) {
  return dos.HasCommit() ? DosCallKind::kCommit : DosCallKind::kClose;
}

// One call as logged.
struct DosCall {
  DosCallKind kind = DosCallKind::kOpen;
  // The handle called; kInvalidHandle for the calls by name.
  DosHandle handle = kInvalidHandle;
  // read, write: the handle's position before the call; seek: the new
  // position; lock, unlock, lockwait: the start of the range; open: the
  // mode; setattr: the attribute word; remote: the drive.
  uint32_t offset = 0;
  // read, write: the bytes asked for; lock, unlock, lockwait: the range's
  // length.
  uint32_t length = 0;
  // read, write: the bytes moved; open, dup: the new handle; tell: the
  // position; getattr: the attributes; remote, sharing: 1 for yes.
  uint32_t done = 0;
  // The answer (sharing: always 0).
  DosCode result = 0;
  // open, getattr, setattr: the name; remote: the directory.
  std::string name;

  // The call in a few words, the handle left out unless with_handle:
  // "open AGENDAS.DBF", "read 36+100", "read 36+100=40" (a short count),
  // "write 36+100", "seek 36", "lock 4+4", "unlock 7FFF0065h+1", "dup",
  // "close", and " !33" appended when the answer was not 0. Numbers from
  // 65536 on are hexadecimal with a trailing "h"; with_handle puts "#5"
  // after the word.
  std::string ToString(bool with_handle = false) const;
};

// The calls in the order they were made. Off, it keeps nothing and costs
// nothing (the doubles still count calls).
class DosCallLog {
 public:
  DosCallLog() { calls_.reserve(256); }

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  void Add(DosCall call) {
    if (enabled_) calls_.push_back(std::move(call));
  }
  // Logs one call from its parts (see DosCall); nothing while off.
  void Add(DosCallKind kind, DosHandle handle, uint32_t offset, uint32_t length, uint32_t done,
           DosCode result, std::string_view name = {});
  void Clear() { calls_.clear(); }

  const std::vector<DosCall>& calls() const { return calls_; }
  size_t size() const { return calls_.size(); }
  const DosCall& operator[](size_t i) const { return calls_[i]; }

  // The calls of one kind.
  std::vector<DosCall> Of(DosCallKind kind) const;
  size_t Count(DosCallKind kind) const;
  // Calls of kind whose range (offset, length) starts at offset.
  size_t CountAt(DosCallKind kind, uint32_t offset) const;
  // Calls of kind whose range (offset, length) shares a byte with the range
  // from offset of length bytes: "the header was never written" is
  // CountTouching(kWrite, 0, header_length) == 0.
  size_t CountTouching(DosCallKind kind, uint32_t offset, uint32_t length) const;

  // Every call's ToString, joined by "; ": "lock 4+4; read 4+4; unlock 4+4".
  std::string Summary(bool with_handles = false) const;
  // The same for the calls of the given kinds only.
  std::string Summary(std::initializer_list<DosCallKind> kinds, bool with_handles = false) const;

 private:
  bool enabled_ = true;
  std::vector<DosCall> calls_;
};

}  // namespace agenda

#endif  // AGENDA_TESTS_DOUBLES_DOS_CALL_LOG_H_
