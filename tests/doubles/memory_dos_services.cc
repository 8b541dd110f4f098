/*
 * Plays a DOS file system in memory, resolving each call in two steps: a name becomes a normalized
 * key that finds a File, and a handle indexes a Slot that points to that File. A Slot also carries
 * an owner number, shared by a handle and its duplicates, and locks are kept on the File under
 * that number, with 0 standing for another station. Names, slots and files have separate
 * lifetimes, so a File outlives both its name and its handles. Calls that take a handle check it
 * before they touch any state, and failures are logged with their code just as successes are.
 */
#include "tests/doubles/memory_dos_services.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_error.h"

namespace agenda {
namespace {

constexpr DosHandle kFirstHandle = 5;

// The parent of a key ("" for the root, and for a name in the root).
std::string ParentKey(const std::string& key) {
  // A key without a slash lies directly in the root, so "A/B" gives "A" and "A" gives the empty
  // key.
  size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Bits 0 to 2 hold the access (0 to 2), bits 4 to 6 the sharing mode (0 to 4), and bit 3 must be
// clear; bit 7 is ignored. 0x42 passes with access 2 and sharing 4, while 0x03 and 0x50 fail. The
// sharing mode is only checked for its range: Open does not compare it with other handles.
bool ValidMode(uint8_t mode) {
  return (mode & 0x07u) <= 2 && ((mode >> 4) & 0x07u) <= 4 && (mode & 0x08u) == 0;
}

}  // namespace

// The slots below kFirstHandle exist so that a handle can be used directly as an index. They never
// get a file, so FindSlot answers nullptr for handles 0 to 4.
MemoryDosServices::MemoryDosServices() { slots_.resize(kFirstHandle); }

MemoryDosServices::~MemoryDosServices() = default;

// Builds the one spelling under which names_ and directories_ are searched: upper case, "/"
// between components, none at either end. "c:\data\.\old\..\x.dbf" becomes "DATA/X.DBF". Only a to
// z are folded; other bytes stay as they are.
std::string MemoryDosServices::Key(std::string_view name) {
  size_t zero = name.find('\0');
  if (zero != std::string_view::npos) name = name.substr(0, zero);
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  std::string key;
  size_t start = 0;
  // With <= an empty name or a trailing separator yields one last empty component, which is
  // skipped. At the end of the name, start becomes size + 1 and the loop stops.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // Drops the last component together with its slash. At the root there is nothing to drop, so
      // ".." stays there.
      size_t slash = key.rfind('/');
      key.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    if (!key.empty()) key += '/';
    for (char c : component) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

MemoryDosServices::File* MemoryDosServices::FindFile(std::string_view name) const {
  auto it = names_.find(Key(name));
  return it == names_.end() ? nullptr : it->second;
}

// The root has the empty key and is never stored in directories_, so it needs its own test.
bool MemoryDosServices::DirectoryExists(const std::string& key) const {
  return key.empty() || directories_.count(key) != 0;
}

void MemoryDosServices::AddDirectory(std::string_view name) {
  std::string key = Key(name);
  // Inserts the parents too: "A/B/C" adds "A/B/C", "A/B" and "A". The loop ends at the root.
  while (!key.empty()) {
    directories_.insert(key);
    key = ParentKey(key);
  }
}

void MemoryDosServices::AddFile(std::string_view name, std::string_view bytes,
                                uint16_t attributes) {
  std::string key = Key(name);
  AddDirectory(ParentKey(key));
  // A reference into the map, so the assignment below also fills the new entry. An existing File
  // is changed in place and keeps its locks; after RemoveFile the same name gets a new File, apart
  // from the one that old handles still use.
  File*& file = names_[key];
  if (file == nullptr) {
    files_.push_back(std::make_unique<File>());
    file = files_.back().get();
  }
  file->bytes.assign(bytes.begin(), bytes.end());
  // The directory bit is masked out so that GetAttributes reports it for directories only.
  file->attributes = static_cast<uint16_t>(attributes & ~kAttributeDirectory);
}

// Only the name is erased. The File stays in files_, so the raw pointers in open slots remain
// valid.
void MemoryDosServices::RemoveFile(std::string_view name) { names_.erase(Key(name)); }

bool MemoryDosServices::HasFile(std::string_view name) const { return FindFile(name) != nullptr; }

std::string MemoryDosServices::FileBytes(std::string_view name) const {
  const File* file = FindFile(name);
  if (file == nullptr) return std::string();
  return std::string(file->bytes.begin(), file->bytes.end());
}

// A missing file is ignored. Handles already open are unaffected, because the read-only bit is
// tested only in Open.
void MemoryDosServices::SetFileAttributes(std::string_view name, uint16_t attributes) {
  if (File* file = FindFile(name)) {
    file->attributes = static_cast<uint16_t>(attributes & ~kAttributeDirectory);
  }
}

bool MemoryDosServices::IsOpen(DosHandle handle) const {
  return handle < slots_.size() && slots_[handle].file != nullptr;
}

MemoryDosServices::Slot* MemoryDosServices::FindSlot(DosHandle handle) {
  if (handle >= slots_.size() || slots_[handle].file == nullptr) return nullptr;
  return &slots_[handle];
}

// Gives out the lowest free handle: with 5, 6 and 7 open, closing 6 makes 6 the next one. On
// failure nothing changes and *handle is not written. Growing slots_ can move its elements, so a
// Slot pointer obtained earlier must not be used after this call.
DosCode MemoryDosServices::NewHandle(File* file, uint32_t owner, uint64_t position,
                                     DosHandle* handle) {
  if (open_handles_ >= handle_limit_) return kDosTooManyOpenFiles;
  size_t index = kFirstHandle;
  while (index < slots_.size() && slots_[index].file != nullptr) ++index;
  // Keeps kInvalidHandle from ever being given out as a real handle.
  if (index >= kInvalidHandle) return kDosTooManyOpenFiles;
  if (index == slots_.size()) slots_.emplace_back();
  slots_[index] = Slot{file, owner, position};
  // A new owner's count starts at zero, so an open makes it 1 and a duplicate raises it. Close
  // relies on this count to know when the locks go.
  ++owner_handles_[owner];
  ++open_handles_;
  *handle = static_cast<DosHandle>(index);
  return 0;
}

// The number fields carry what suits the call: Open, for example, puts its mode in offset and the
// new handle in done.
void MemoryDosServices::Log(DosCallKind kind, DosHandle handle, uint32_t offset, uint32_t length,
                            uint32_t done, DosCode result, std::string_view name) {
  log_.Add(kind, handle, offset, length, done, result, name);
}

DosCode MemoryDosServices::Open(std::string_view name, uint8_t mode, DosHandle* handle) {
  DosCode code = 0;
  DosHandle opened = kInvalidHandle;
  std::string key = Key(name);
  auto it = names_.find(key);
  if (!ValidMode(mode)) {
    code = kDosInvalidAccessCode;
  } else if (it == names_.end()) {
    // A name that reduces to the root, such as "\", is refused as a directory; an entirely empty
    // name falls through to the not-found codes.
    if (directories_.count(key) != 0 || (key.empty() && !name.empty())) {
      code = kDosAccessDenied;  // a directory
    } else {
      code = DirectoryExists(ParentKey(key)) ? kDosFileNotFound : kDosPathNotFound;
    }
  } else if ((mode & 0x07u) != 0 && (it->second->attributes & kAttributeReadOnly) != 0) {
    code = kDosAccessDenied;
  } else {
    // Each successful open gets an owner number of its own, so two opens of one file conflict over
    // locks. Numbers start at 1 because 0 marks a station.
    code = NewHandle(it->second, next_owner_, 0, &opened);
    if (code == 0) {
      ++next_owner_;
      *handle = opened;
    }
  }
  Log(DosCallKind::kOpen, kInvalidHandle, mode, 0, opened, code, name);
  return code;
}

DosCode MemoryDosServices::Close(DosHandle handle) {
  Slot* slot = FindSlot(handle);
  if (slot == nullptr) {
    Log(DosCallKind::kClose, handle, 0, 0, 0, kDosInvalidHandle);
    return kDosInvalidHandle;
  }
  // The slot must stay filled until its owner's locks are gone, since the removal below reads both
  // the file and the owner from it.
  auto owner = owner_handles_.find(slot->owner);
  if (--owner->second == 0) {
    // The last handle of the description: its locks go.
    std::vector<Lock>& locks = slot->file->locks;
    locks.erase(std::remove_if(locks.begin(), locks.end(),
                               [&](const Lock& lock) { return lock.owner == slot->owner; }),
                locks.end());
    owner_handles_.erase(owner);
  }
  *slot = Slot{};
  --open_handles_;
  Log(DosCallKind::kClose, handle, 0, 0, 0, 0);
  return 0;
}

DosCode MemoryDosServices::Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  Slot* slot = FindSlot(handle);
  if (slot == nullptr) {
    Log(DosCallKind::kRead, handle, 0, count, 0, kDosInvalidHandle);
    return kDosInvalidHandle;
  }
  const uint64_t position = slot->position;
  const uint64_t size = slot->file->bytes.size();
  uint32_t n = 0;
  // At or past the end the read succeeds with 0 bytes, and the test also keeps the subtraction
  // from wrapping. With 100 bytes, position 90 and count 20, n is 10.
  if (position < size) n = static_cast<uint32_t>(std::min<uint64_t>(count, size - position));
  if (n > 0) std::memcpy(buffer, slot->file->bytes.data() + position, n);
  slot->position += n;
  *done = n;
  Log(DosCallKind::kRead, handle, static_cast<uint32_t>(position), count, n, 0);
  return 0;
}

DosCode MemoryDosServices::Write(DosHandle handle, const void* buffer, uint32_t count,
                                 uint32_t* done) {
  *done = 0;
  Slot* slot = FindSlot(handle);
  if (slot == nullptr) {
    Log(DosCallKind::kWrite, handle, 0, count, 0, kDosInvalidHandle);
    return kDosInvalidHandle;
  }
  const uint64_t position = slot->position;
  uint32_t n = 0;
  // A write is cut at the size limit and still answers 0, so the caller has to look at *done. With
  // a limit of 100, position 95 and count 10, 5 bytes are written.
  if (position < file_size_limit_) {
    n = static_cast<uint32_t>(std::min<uint64_t>(count, file_size_limit_ - position));
  }
  if (n > 0) {
    std::vector<uint8_t>& bytes = slot->file->bytes;
    // Writing past the end fills the gap with zeros: 5 bytes at position 20 of a 10-byte file make
    // it 25 bytes long, with 10 to 19 zero. A count of 0 never gets here and leaves the length
    // alone.
    if (position + n > bytes.size()) bytes.resize(static_cast<size_t>(position + n));
    std::memcpy(bytes.data() + position, buffer, n);
  }
  slot->position += n;
  *done = n;
  Log(DosCallKind::kWrite, handle, static_cast<uint32_t>(position), count, n, 0);
  return 0;
}

DosCode MemoryDosServices::Seek(DosHandle handle, uint32_t offset) {
  Slot* slot = FindSlot(handle);
  DosCode code = slot == nullptr ? kDosInvalidHandle : DosCode{0};
  // Any offset is accepted, also one beyond the end; the file itself grows only when something is
  // written there.
  if (slot != nullptr) slot->position = offset;
  Log(DosCallKind::kSeek, handle, offset, 0, 0, code);
  return code;
}

DosCode MemoryDosServices::SeekAndRead(DosHandle handle, uint32_t offset, void* buffer,
                                       uint32_t count, uint32_t* done) {
  *done = 0;
  const DosCode answer = Seek(handle, offset);
  // After a failed seek no read is tried, so a bad handle leaves just the Seek in the log.
  return answer != 0 ? answer : Read(handle, buffer, count, done);
}

DosCode MemoryDosServices::GetPosition(DosHandle handle, uint32_t* position) {
  *position = 0;
  Slot* slot = FindSlot(handle);
  DosCode code = slot == nullptr ? kDosInvalidHandle : DosCode{0};
  if (slot != nullptr) {
    *position = static_cast<uint32_t>(std::min<uint64_t>(slot->position, UINT32_MAX));
  }
  Log(DosCallKind::kGetPosition, handle, 0, 0, *position, code);
  return code;
}

DosCode MemoryDosServices::GetAttributes(std::string_view name, uint16_t* attributes) {
  *attributes = 0;
  std::string key = Key(name);
  DosCode code = 0;
  auto it = names_.find(key);
  if (it != names_.end()) {
    *attributes = it->second->attributes;
  } else if (DirectoryExists(key)) {
    *attributes = kAttributeDirectory;
  } else {
    code = DirectoryExists(ParentKey(key)) ? kDosFileNotFound : kDosPathNotFound;
  }
  Log(DosCallKind::kGetAttributes, kInvalidHandle, 0, 0, *attributes, code, name);
  return code;
}

DosCode MemoryDosServices::SetAttributes(std::string_view name, uint16_t attributes) {
  std::string key = Key(name);
  DosCode code = 0;
  // Existence is all that decides the answer; the requested attributes go to the log only.
  if (names_.count(key) == 0 && !DirectoryExists(key)) {
    code = DirectoryExists(ParentKey(key)) ? kDosFileNotFound : kDosPathNotFound;
  }
  Log(DosCallKind::kSetAttributes, kInvalidHandle, attributes, 0, 0, code, name);
  return code;
}

DosCode MemoryDosServices::Commit(DosHandle handle) {
  if (!commit_offered_) return kDosInvalidFunction;
  const DosCode code = FindSlot(handle) != nullptr ? DosCode{0} : kDosInvalidHandle;
  Log(DosCallKind::kCommit, handle, 0, 0, 0, code);
  return code;
}

DosCode MemoryDosServices::Duplicate(DosHandle handle, DosHandle* duplicate) {
  Slot* slot = FindSlot(handle);
  DosCode code = kDosInvalidHandle;
  DosHandle made = kInvalidHandle;
  if (slot != nullptr) {
    // Copied first: NewHandle may move the slots.
    Slot original = *slot;
    // Passing on the original's owner makes both handles share their locks. The position is
    // copied, so later moves of one do not affect the other.
    code = NewHandle(original.file, original.owner, original.position, &made);
    if (code == 0) *duplicate = made;
  }
  Log(DosCallKind::kDuplicate, handle, 0, 0, made, code);
  return code;
}

// Tries once to lock [start, end). Any conflict leaves the owner's ranges as they were, but each
// overlapping station lock with a finite count is counted down, even if another conflict is
// permanent. With release_after 2, attempts one and two conflict and the third removes the lock
// and is granted.
MemoryDosServices::Attempt MemoryDosServices::TryLock(File& file, uint32_t owner, uint64_t start,
                                                      uint64_t end) {
  std::vector<Lock>& locks = file.locks;
  bool conflict = false;
  bool forever = false;
  for (size_t i = 0; i < locks.size();) {
    Lock& lock = locks[i];
    // Ends are exclusive, so ranges that merely touch do not conflict.
    if (lock.owner == owner || lock.end <= start || end <= lock.start) {
      ++i;
      continue;
    }
    // Both fields must be tested, because locks of handles carry release_after 0 as well.
    if (lock.owner == 0 && lock.release_after == 0) {  // the station let go
      // The last entry takes the freed place, so i stays put to examine it next.
      locks[i] = locks.back();
      locks.pop_back();
      continue;
    }
    conflict = true;
    if (lock.owner != 0 || lock.release_after == kHeldForever) {
      forever = true;
    } else {
      --lock.release_after;
    }
    ++i;
  }
  if (conflict) {
    ++conflicts_;
    return forever ? Attempt::kConflictForever : Attempt::kConflict;
  }
  // Granted: merge with the owner's ranges that overlap or touch it.
  for (size_t i = 0; i < locks.size();) {
    const Lock& lock = locks[i];
    // Here touching counts: an owner of [0,10) and [20,30) that locks [10,20) ends up with the
    // single range [0,30). One pass is enough because an owner's stored ranges never overlap or
    // touch, so a range already skipped cannot meet the grown one.
    if (lock.owner == owner && lock.start <= end && start <= lock.end) {
      start = std::min(start, lock.start);
      end = std::max(end, lock.end);
      locks[i] = locks.back();
      locks.pop_back();
      continue;
    }
    ++i;
  }
  locks.push_back(Lock{start, end, owner, 0});
  return Attempt::kGranted;
}

// Takes [start, end) out of the owner's ranges; parts that are not locked are passed over, and
// other owners' ranges are untouched.
void MemoryDosServices::Unlock(File& file, uint32_t owner, uint64_t start, uint64_t end) {
  std::vector<Lock>& locks = file.locks;
  bool split = false;
  Lock rest{};
  for (size_t i = 0; i < locks.size();) {
    Lock& lock = locks[i];
    if (lock.owner != owner || lock.end <= start || end <= lock.start) {
      ++i;
      continue;
    }
    if (start <= lock.start && lock.end <= end) {  // all of it
      locks[i] = locks.back();
      locks.pop_back();
      continue;
    }
    // Unlocking [40,60) from [0,100) leaves [0,40) and [60,100). This can happen only once per
    // call, since an owner's ranges are disjoint, so one spare Lock suffices. It is added after
    // the loop because push_back could invalidate the reference.
    if (lock.start < start && end < lock.end) {  // the middle of it
      split = true;
      rest = Lock{end, lock.end, owner, 0};
      lock.end = start;
    } else if (lock.start < start) {  // its tail
      lock.end = start;
    } else {  // its head
      lock.start = end;
    }
    ++i;
  }
  if (split) locks.push_back(rest);
}

DosCode MemoryDosServices::LockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  Slot* slot = FindSlot(handle);
  DosCode code = kDosInvalidHandle;
  if (slot != nullptr) {
    code = 0;
    // The end is computed in 64 bits, so a range reaching past the 32-bit limit does not wrap
    // around to a small number.
    if (length != 0 &&
        TryLock(*slot->file, slot->owner, offset, uint64_t{offset} + length) != Attempt::kGranted) {
      code = kDosLockViolation;
    }
  }
  Log(DosCallKind::kLock, handle, offset, length, 0, code);
  return code;
}

DosCode MemoryDosServices::UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  Slot* slot = FindSlot(handle);
  DosCode code = kDosInvalidHandle;
  if (slot != nullptr) {
    code = 0;
    if (length != 0) Unlock(*slot->file, slot->owner, offset, uint64_t{offset} + length);
  }
  Log(DosCallKind::kUnlock, handle, offset, length, 0, code);
  return code;
}

DosCode MemoryDosServices::LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                                          const LockWaitSubject& /*subject*/) {
  Slot* slot = FindSlot(handle);
  DosCode code = kDosInvalidHandle;
  if (slot != nullptr) {
    code = 0;
    if (length != 0) {
      Attempt attempt;
      // Every kConflict attempt lowers the counts of all overlapping station locks, so the loop
      // ends without sleeping. With release_after 3 the fourth attempt is granted; ConflictCount
      // rises by 3, yet the log gets one entry.
      do {
        attempt = TryLock(*slot->file, slot->owner, offset, uint64_t{offset} + length);
      } while (attempt == Attempt::kConflict);
      if (attempt == Attempt::kConflictForever) code = kDosLockViolation;
    }
  }
  Log(DosCallKind::kLockWait, handle, offset, length, 0, code);
  return code;
}

void MemoryDosServices::HoldForeignLock(std::string_view name, uint32_t offset, uint32_t length,
                                        uint32_t release_after) {
  File* file = FindFile(name);
  if (file == nullptr || length == 0) return;
  // Added without checking for locks already held there. A release_after of 0 stores a lock that
  // counts as released from the start.
  file->locks.push_back(Lock{offset, uint64_t{offset} + length, 0, release_after});
}

void MemoryDosServices::ReleaseForeignLocks(std::string_view name) {
  File* file = FindFile(name);
  if (file == nullptr) return;
  std::vector<Lock>& locks = file->locks;
  locks.erase(
      std::remove_if(locks.begin(), locks.end(), [](const Lock& lock) { return lock.owner == 0; }),
      locks.end());
}

bool MemoryDosServices::IsLocked(std::string_view name, uint32_t offset, uint32_t length) const {
  const File* file = FindFile(name);
  if (file == nullptr || length == 0) return false;
  const uint64_t start = offset;
  const uint64_t end = start + length;
  for (const Lock& lock : file->locks) {
    // A station lock whose count has run out stays in the list until an overlapping attempt
    // removes it, so queries must skip it.
    if (lock.owner == 0 && lock.release_after == 0) continue;
    if (lock.start < end && start < lock.end) return true;
  }
  return false;
}

size_t MemoryDosServices::LockCount(std::string_view name) const {
  const File* file = FindFile(name);
  if (file == nullptr) return 0;
  size_t n = 0;
  for (const Lock& lock : file->locks) n += (lock.owner == 0 && lock.release_after == 0) ? 0 : 1;
  return n;
}

size_t MemoryDosServices::OwnLockCountOutside(std::string_view name, uint32_t offset,
                                              uint32_t length) const {
  const File* file = FindFile(name);
  if (file == nullptr) return 0;
  const uint64_t end = uint64_t{offset} + length;
  size_t n = 0;
  for (const Lock& lock : file->locks) {
    // A range partly outside counts as well: for offset 0 and length 15, [10,20) is counted. Since
    // touching ranges merge, a lock just outside the window can show up as one range that begins
    // inside it.
    if (lock.owner != 0 && (lock.start < offset || lock.end > end)) ++n;
  }
  return n;
}

DosCode MemoryDosServices::IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) {
  *remote = false;
  DosCode code = 0;
  // An empty directory skips the check. The drive number does not affect the answer and is only
  // logged.
  if (!directory.empty() && !DirectoryExists(Key(directory))) {
    code = kDosPathNotFound;
  } else {
    *remote = drive_remote_;
  }
  Log(DosCallKind::kIsDriveRemote, kInvalidHandle, drive, 0, *remote ? 1 : 0, code, directory);
  return code;
}

bool MemoryDosServices::IsFileSharingInstalled() {
  Log(DosCallKind::kIsFileSharingInstalled, kInvalidHandle, 0, 0, sharing_installed_ ? 1 : 0, 0);
  return sharing_installed_;
}

}  // namespace agenda
