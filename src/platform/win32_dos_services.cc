#include "platform/win32_dos_services.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/break_policy.h"
#include "platform/dos_error.h"
#include "platform/win32_dos_error.h"

namespace agenda {
namespace {

constexpr DosHandle kFirstHandle = 5;

HANDLE AsHandle(void* file) { return static_cast<HANDLE>(file); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

DWORD Low(uint64_t n) { return static_cast<DWORD>(n & 0xFFFFFFFFu); }
DWORD High(uint64_t n) { return static_cast<DWORD>(n >> 32); }

// How often a wait that is to be told of tries the lock again until it has
// lasted the observer's delay.
constexpr DWORD kWaitPollMilliseconds = 20;

// An exclusive lock, or a shared one: a shared lock conflicts with every
// exclusive lock and with no other shared lock.
bool LockBytes(HANDLE file, uint64_t start, uint64_t end, bool exclusive, bool wait) {
  OVERLAPPED at = At(start);
  const DWORD flags =
      (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(file, flags, 0, Low(end - start), High(end - start), &at) != 0;
}

bool UnlockBytes(HANDLE file, uint64_t start, uint64_t end) {
  OVERLAPPED at = At(start);
  return UnlockFileEx(file, 0, Low(end - start), High(end - start), &at) != 0;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The length of the part of path that names a root rather than an entry of
// a directory: "X:" with its separator, "\\server\share\", or a leading
// separator. 0 for a relative path.
size_t RootLength(const std::wstring& path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // A UNC name: its server and share are no directory entries.
    size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  size_t at = 0;
  if (path.size() >= 2 && path[1] == L':') at = 2;
  if (at < path.size() && IsSeparator(path[at])) ++at;
  return at;
}

std::string AnsiFromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  int narrow_size = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(narrow_size > 0 ? narrow_size : 0), '\0');
  if (narrow_size > 0) {
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, narrow.data(), narrow_size, nullptr, nullptr);
  }
  return narrow;
}

// The entries of directory (the current one when empty) whose names equal
// component ignoring case, as Windows compares names; false when the
// directory cannot be listed.
bool CaseBlindMatches(const std::wstring& directory, const std::wstring& component,
                      std::vector<std::wstring>* matches) {
  std::wstring pattern = directory;
  if (!pattern.empty() && !IsSeparator(pattern.back()) && pattern.back() != L':') {
    pattern.push_back(L'\\');
  }
  pattern.push_back(L'*');
  WIN32_FIND_DATAW entry;
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const int size = static_cast<int>(component.size());
    if (CompareStringOrdinal(entry.cFileName, -1, component.c_str(), size, TRUE) == CSTR_EQUAL) {
      matches->emplace_back(entry.cFileName);
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return true;
}

}  // namespace

Win32ResolvedName ResolveWin32Name(std::string_view name) {
  Win32ResolvedName resolved;
  const std::wstring given = Win32NameFromDosName(name);
  // A name in the device namespace ("\\?\", "\\.\") is taken as it stands.
  if (given.size() >= 4 && IsSeparator(given[0]) && IsSeparator(given[1]) &&
      (given[2] == L'?' || given[2] == L'.') && IsSeparator(given[3])) {
    resolved.path = given;
    return resolved;
  }
  const size_t root = RootLength(given);
  std::wstring& path = resolved.path;
  path = given.substr(0, root);
  size_t start = root;
  bool resolving = true;  // until a component is missing, unlisted or has several matches
  while (start < given.size()) {
    size_t end = start;
    while (end < given.size() && !IsSeparator(given[end])) ++end;
    const std::wstring component = given.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    const std::wstring base = path;
    if (!path.empty() && !IsSeparator(path.back()) && path.back() != L':') path.push_back(L'\\');
    std::vector<std::wstring> matches;
    if (!resolving || component == L"." || component == L".." ||
        !CaseBlindMatches(base, component, &matches)) {
      path.append(component);
      continue;
    }
    if (matches.size() == 1) {
      path.append(matches.front());
      continue;
    }
    // None: the name stays as given, and the call that uses it reports it
    // missing. Several: no guess between them.
    for (size_t i = 0; matches.size() > 1 && i < matches.size(); ++i) {
      resolved.clashes.push_back(path + matches[i]);
    }
    std::sort(resolved.clashes.begin(), resolved.clashes.end());
    path.append(component);
    resolving = false;
  }
  return resolved;
}

std::wstring Win32NameFromDosName(std::string_view name) {
  // DOS takes the name up to its first zero character.
  size_t zero = name.find('\0');
  if (zero != std::string_view::npos) name = name.substr(0, zero);
  if (name.empty()) return std::wstring();
  const int size = static_cast<int>(name.size());
  int wide_size = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wide_size > 0 ? wide_size : 0), L'\0');
  if (wide_size > 0) MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), wide_size);
  return wide;
}

Win32DosServices::~Win32DosServices() {
  for (Slot& slot : slots_) {
    if (slot.file != nullptr) CloseHandle(AsHandle(slot.file));
  }
}

Win32DosServices::Slot* Win32DosServices::Find(DosHandle handle) {
  if (handle >= slots_.size() || slots_[handle].file == nullptr) return nullptr;
  return &slots_[handle];
}

DosCode Win32DosServices::Register(void* file, uint64_t position, bool writable,
                                   std::shared_ptr<LockSet> locks, DosHandle* handle) {
  size_t index = kFirstHandle;
  while (index < slots_.size() && slots_[index].file != nullptr) ++index;
  if (index >= kInvalidHandle) {  // no DOS handle left for it
    CloseHandle(AsHandle(file));
    return kDosTooManyOpenFiles;
  }
  if (index >= slots_.size()) slots_.resize(index + 1);
  Slot& slot = slots_[index];
  slot.file = file;
  slot.position = position;
  slot.writable = writable;
  slot.locks = std::move(locks);
  *handle = static_cast<DosHandle>(index);
  return 0;
}

DosCode Win32DosServices::Open(std::string_view name, uint8_t mode, DosHandle* handle) {
  CheckPendingBreak();
  const unsigned access = mode & 0x07u;
  const unsigned sharing = (mode >> 4) & 0x07u;
  if (access > 2 || sharing > 4 || (mode & 0x08u) != 0) return kDosInvalidAccessCode;
  const DWORD desired = access == 0   ? GENERIC_READ
                        : access == 1 ? GENERIC_WRITE
                                      : GENERIC_READ | GENERIC_WRITE;
  DWORD share = FILE_SHARE_DELETE;
  switch (sharing) {
    case 1:  // deny all
      break;
    case 2:  // deny write
      share |= FILE_SHARE_READ;
      break;
    case 3:  // deny read
      share |= FILE_SHARE_WRITE;
      break;
    default:  // compatibility, deny none
      share |= FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
  }
  const Win32ResolvedName resolved = ResolveWin32Name(name);
  if (!resolved.clashes.empty()) return kDosAccessDenied;
  if (resolved.path.empty()) return kDosFileNotFound;
  HANDLE file = CreateFileW(resolved.path.c_str(), desired, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return DosCodeFromWin32Error(GetLastError(), Win32Call::kOpen);
  // Only files on a disk open: "CON", "NUL" or a pipe are no table. And a
  // file with the read-only attribute refuses write access whoever asks:
  // Wine run as root (and a Windows account with the backup privilege)
  // would otherwise be granted it.
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
      (access != 0 && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    CloseHandle(file);
    return kDosAccessDenied;
  }
  return Register(file, 0, access != 0, std::make_shared<LockSet>(), handle);
}

DosCode Win32DosServices::Close(DosHandle handle) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  HANDLE file = AsHandle(slot->file);
  const bool writable = slot->writable;
  *slot = Slot{};

  // A DOS close writes the file's buffers and directory entry to the disk;
  // the commit after every record write relies on it. Win32 flushes only
  // through a handle that may write.
  const bool flushed = !writable || FlushFileBuffers(file) != 0;
  const DWORD flush_error = flushed ? 0 : GetLastError();
  const bool closed = CloseHandle(file) != 0;
  const DWORD close_error = closed ? 0 : GetLastError();
  if (!flushed) return DosCodeFromWin32Error(flush_error, Win32Call::kFlush);
  if (!closed) return DosCodeFromWin32Error(close_error, Win32Call::kClose);
  return 0;
}

DosCode Win32DosServices::Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  CheckPendingBreak();
  *done = 0;
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  return ReadAtPosition(slot, buffer, count, done);
}

DosCode Win32DosServices::SeekAndRead(DosHandle handle, uint32_t offset, void* buffer,
                                      uint32_t count, uint32_t* done) {
  CheckPendingBreak();
  *done = 0;
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  slot->position = offset;
  return ReadAtPosition(slot, buffer, count, done);
}

DosCode Win32DosServices::ReadAtPosition(Slot* slot, void* buffer, uint32_t count, uint32_t* done) {
  char* bytes = static_cast<char*>(buffer);
  uint32_t total = 0;
  DosCode code = 0;
  while (total < count) {
    OVERLAPPED at = At(slot->position + total);
    DWORD got = 0;
    if (!ReadFile(AsHandle(slot->file), bytes + total, count - total, &got, &at)) {
      // The end of the file answers 0 here: a short count, not an error.
      code = DosCodeFromWin32Error(GetLastError(), Win32Call::kRead);
      break;
    }
    if (got == 0) break;
    total += got;
  }
  slot->position += total;
  *done = total;
  return code;
}

DosCode Win32DosServices::Write(DosHandle handle, const void* buffer, uint32_t count,
                                uint32_t* done) {
  CheckPendingBreak();
  *done = 0;
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  const char* bytes = static_cast<const char*>(buffer);
  uint32_t total = 0;
  DosCode code = 0;
  while (total < count) {
    OVERLAPPED at = At(slot->position + total);
    DWORD put = 0;
    if (!WriteFile(AsHandle(slot->file), bytes + total, count - total, &put, &at)) {
      // A full disk answers 0 here: the short count tells the caller.
      code = DosCodeFromWin32Error(GetLastError(), Win32Call::kWrite);
      break;
    }
    if (put == 0) break;
    total += put;
  }
  slot->position += total;
  *done = total;
  return code;
}

DosCode Win32DosServices::Seek(DosHandle handle, uint32_t offset) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  slot->position = offset;
  return 0;
}

DosCode Win32DosServices::GetPosition(DosHandle handle, uint32_t* position) {
  CheckPendingBreak();
  *position = 0;
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  *position = slot->position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(slot->position);
  return 0;
}

DosCode Win32DosServices::GetAttributes(std::string_view name, uint16_t* attributes) {
  CheckPendingBreak();
  *attributes = 0;
  const Win32ResolvedName resolved = ResolveWin32Name(name);
  if (!resolved.clashes.empty()) return kDosAccessDenied;
  if (resolved.path.empty()) return kDosFileNotFound;
  const DWORD found = GetFileAttributesW(resolved.path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) {
    return DosCodeFromWin32Error(GetLastError(), Win32Call::kOther);
  }
  if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) *attributes |= kAttributeDirectory;
  if ((found & FILE_ATTRIBUTE_READONLY) != 0) *attributes |= kAttributeReadOnly;
  return 0;
}

DosCode Win32DosServices::SetAttributes(std::string_view name, uint16_t attributes) {
  CheckPendingBreak();
  // Bit 80h (shareable) is FILE_ATTRIBUTE_NORMAL to Win32, which would take
  // the read-only attribute away: a set never changes the attributes, so no
  // failed read of them before it can make a read-only file writable.
  (void)attributes;
  const Win32ResolvedName resolved = ResolveWin32Name(name);
  if (!resolved.clashes.empty()) return kDosAccessDenied;
  if (resolved.path.empty()) return kDosFileNotFound;
  if (GetFileAttributesW(resolved.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return DosCodeFromWin32Error(GetLastError(), Win32Call::kOther);
  }
  return 0;
}

DosCode Win32DosServices::Duplicate(DosHandle handle, DosHandle* duplicate) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  HANDLE process = GetCurrentProcess();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(process, AsHandle(slot->file), process, &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return DosCodeFromWin32Error(GetLastError(), Win32Call::kOther);
  }
  // The copy is the same file object: it shares the position's owner's locks
  // and keeps them when either handle is closed. Register may move slots_.
  const Slot original = *slot;
  return Register(copy, original.position, original.writable, original.locks, duplicate);
}

DosCode Win32DosServices::Commit(DosHandle handle) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  if (!slot->writable) return 0;
  if (!FlushFileBuffers(AsHandle(slot->file))) {
    return DosCodeFromWin32Error(GetLastError(), Win32Call::kFlush);
  }
  return 0;
}

// Why the lock sets.
//
// Win32 locks whole ranges: an exclusive lock may not overlap any lock on
// the file, not even one of the same handle, and UnlockFileEx releases only
// a range exactly as it was locked. DOS programs, the Linux layer and the
// in-memory double all allow a handle to lock bytes it holds already, and to
// unlock a part of what it holds. So each handle (with its duplicates) keeps
// the ranges it holds, each one Win32 lock: a lock takes only the gaps it
// does not hold yet, each gap one Win32 lock (all or none of them); an
// unlock releases every held range it touches and locks again the parts of
// them outside the unlocked bytes. Between those two steps another program
// could take such a part; the answer is then 33, and that part is not held.
// The engine itself always unlocks exactly what it locked, and never locks
// what it holds, so it never meets that case.
//
// A lock of 0 bytes locks nothing and answers 0, as on Linux.
DosCode Win32DosServices::Lock(DosHandle handle, uint32_t offset, uint32_t length, bool wait,
                               const LockWaitSubject& subject) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  if (length == 0) return 0;
  const uint64_t start = offset;
  const uint64_t end = start + length;
  std::vector<HeldRange>& held = slot->locks->ranges;
  std::sort(held.begin(), held.end(),
            [](const HeldRange& a, const HeldRange& b) { return a.start < b.start; });

  std::vector<HeldRange> gaps;
  uint64_t from = start;
  for (const HeldRange& range : held) {
    if (range.end <= from || range.start >= end) continue;
    if (range.start > from) gaps.push_back({from, range.start});
    from = std::max(from, range.end);
  }
  if (from < end) gaps.push_back({from, end});

  HANDLE file = AsHandle(slot->file);
  const bool exclusive = slot->writable;
  std::vector<HeldRange> taken;
  for (const HeldRange& gap : gaps) {
    const DosCode code = wait ? WaitForBytes(file, gap, exclusive, subject)
                              : LockOrCode(file, gap, exclusive, false);
    if (code != 0) {
      for (const HeldRange& undo : taken) UnlockBytes(file, undo.start, undo.end);
      return code;
    }
    taken.push_back(gap);
  }
  held.insert(held.end(), taken.begin(), taken.end());
  return 0;
}

DosCode Win32DosServices::LockOrCode(void* file, const HeldRange& range, bool exclusive,
                                     bool wait) {
  if (LockBytes(AsHandle(file), range.start, range.end, exclusive, wait)) return 0;
  return DosCodeFromWin32Error(GetLastError(), Win32Call::kLock);
}

// Without an observer or a limit, one LockFileEx that waits. Otherwise the
// lock is tried every kWaitPollMilliseconds (a pending Ctrl-C is acted on
// between the tries): once the wait has lasted the delay the observer is
// told, and without a limit LockFileEx then waits for the rest; under a
// limit the tries go on until what is left of the budget has passed, and
// the wait answers 33 (kLockWaitGivenUp) with nothing of the range held.
// What the wait lasted is taken from the budget, granted or not. A LockFileEx that waits
// and is refused as held all the same (a redirector may) goes on to the
// tries, as DOS asks again at every lock violation: 33 comes from the limit
// alone. The observer writes on the waiting thread, never while a Ctrl-C
// could end the program from the console's thread (BreakableWaitScope).
DosCode Win32DosServices::WaitForBytes(void* file, const HeldRange& range, bool exclusive,
                                       const LockWaitSubject& subject) {
  const bool limited = wait_budget_ >= std::chrono::milliseconds::zero();
  if (wait_observer_ == nullptr && !limited) {
    BreakableWaitScope breakable;
    const DosCode code = LockOrCode(file, range, exclusive, true);
    if (code != kDosLockViolation) return code;
  }
  const ULONGLONG began = GetTickCount64();
  const auto delay = static_cast<ULONGLONG>(std::max<int64_t>(0, wait_delay_.count()));
  const ULONGLONG limit = limited ? static_cast<ULONGLONG>(wait_budget_.count()) : ~ULONGLONG{0};
  bool told = false;
  DosCode code = 0;
  for (;;) {
    code = LockOrCode(file, range, exclusive, false);
    if (code != kDosLockViolation) break;
    const ULONGLONG waited = GetTickCount64() - began;
    if (waited >= limit) break;  // given up: 33
    if (wait_observer_ != nullptr && !told && waited >= delay) {
      told = true;
      wait_observer_->WaitBegan(subject);
    }
    if (!limited && (told || wait_observer_ == nullptr)) {
      BreakableWaitScope breakable;
      code = LockOrCode(file, range, exclusive, true);
      if (code != kDosLockViolation) break;
    }
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(kWaitPollMilliseconds, limit - waited)));
    CheckPendingBreak();
  }
  if (limited) {
    const ULONGLONG lasted = std::min<ULONGLONG>(GetTickCount64() - began, limit);
    wait_budget_ = std::chrono::milliseconds(static_cast<int64_t>(limit - lasted));
  }
  if (told) wait_observer_->WaitEnded();
  return code;
}

DosCode Win32DosServices::LockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  return Lock(handle, offset, length, false, LockWaitSubject{});
}

DosCode Win32DosServices::LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                                         const LockWaitSubject& subject) {
  return Lock(handle, offset, length, true, subject);
}

void Win32DosServices::SetLockWaitObserver(LockWaitObserver* observer,
                                           std::chrono::milliseconds delay) {
  wait_observer_ = observer;
  wait_delay_ = delay;
}

DosCode Win32DosServices::UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  if (length == 0) return 0;
  const uint64_t start = offset;
  const uint64_t end = start + length;
  HANDLE file = AsHandle(slot->file);
  std::vector<HeldRange>& held = slot->locks->ranges;
  std::vector<HeldRange> kept;
  DosCode code = 0;
  for (const HeldRange& range : held) {
    if (range.end <= start || range.start >= end) {
      kept.push_back(range);
      continue;
    }
    if (!UnlockBytes(file, range.start, range.end)) {
      kept.push_back(range);
      if (code == 0) code = DosCodeFromWin32Error(GetLastError(), Win32Call::kLock);
      continue;
    }
    for (HeldRange part : {HeldRange{range.start, start}, HeldRange{end, range.end}}) {
      if (part.start >= part.end) continue;
      if (LockBytes(file, part.start, part.end, slot->writable, false)) {
        kept.push_back(part);
      } else if (code == 0) {
        code = kDosLockViolation;
      }
    }
  }
  held = std::move(kept);
  return code;
}

DosCode Win32DosServices::IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) {
  CheckPendingBreak();
  *remote = false;
  std::wstring path = Win32NameFromDosName(directory);
  const bool has_letter = path.size() >= 2 && path[1] == L':';
  const bool rooted = !path.empty() && (path[0] == L'\\' || path[0] == L'/');
  if (drive != 0 && !has_letter && !rooted) {
    path.insert(0, std::wstring{static_cast<wchar_t>(L'A' + drive - 1), L':', L'\\'});
  } else if (drive != 0 && rooted) {
    path.insert(0, std::wstring{static_cast<wchar_t>(L'A' + drive - 1), L':'});
  }
  if (path.empty()) path = L".";
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? kDosPathNotFound
                                         : DosCodeFromWin32Error(error, Win32Call::kOther);
  }
  wchar_t full[MAX_PATH * 2];
  DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  if (length == 0 || length >= MAX_PATH * 2) return kDosPathNotFound;
  wchar_t volume[MAX_PATH * 2];
  if (!GetVolumePathNameW(full, volume, MAX_PATH * 2)) {
    return DosCodeFromWin32Error(GetLastError(), Win32Call::kOther);
  }
  *remote = GetDriveTypeW(volume) == DRIVE_REMOTE;
  return 0;
}

std::vector<std::string> Win32DosServices::NameClashes(std::string_view name) {
  std::vector<std::string> names;
  for (const std::wstring& path : ResolveWin32Name(name).clashes)
    names.push_back(AnsiFromWide(path));
  return names;
}

bool Win32FileIdentity(void* file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(AsHandle(file), &information)) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->file = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

DosCode Win32DosServices::NameIdentities(std::string_view name,
                                         std::vector<FileIdentity>* identities) {
  CheckPendingBreak();
  identities->clear();
  Win32ResolvedName resolved = ResolveWin32Name(name);
  if (resolved.path.empty()) return 0;
  if (resolved.clashes.empty()) resolved.clashes.push_back(resolved.path);
  for (const std::wstring& path : resolved.clashes) {
    // No access asked and every sharing granted: the look refuses no other
    // program, and no other program's sharing mode refuses the look. Backup
    // semantics: a directory opens too, as stat finds one.
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
      return DosCodeFromWin32Error(error, Win32Call::kOpen);
    }
    FileIdentity identity;
    const bool known = Win32FileIdentity(file, &identity);
    const DWORD error = known ? 0 : GetLastError();
    CloseHandle(file);
    if (!known) return DosCodeFromWin32Error(error, Win32Call::kOther);
    identities->push_back(identity);
  }
  return 0;
}

DosCode Win32DosServices::HandleIdentity(DosHandle handle, FileIdentity* identity) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  if (!Win32FileIdentity(slot->file, identity)) {
    return DosCodeFromWin32Error(GetLastError(), Win32Call::kOther);
  }
  return 0;
}

bool Win32DosServices::IsFileSharingInstalled() {
  CheckPendingBreak();
  return true;
}

}  // namespace agenda
