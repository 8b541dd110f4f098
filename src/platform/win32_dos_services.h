#ifndef AGENDA_PLATFORM_WIN32_DOS_SERVICES_H_
#define AGENDA_PLATFORM_WIN32_DOS_SERVICES_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "platform/lock_wait.h"

namespace agenda {

// The DOS services over Win32, for the program on Windows. This is the only
// class of the Windows build that calls the operating system for files.
//
// Handles count from 5 (DOS's first free handle) and stand for Win32 file
// handles kept here, each with its own position; every read and write names
// its offset. Standard input, output and error are never among them.
//
// Locks follow the same rules as on Linux: they belong to the handle that
// took them and to its duplicates, conflict with every other handle (of this
// process or another) and with other programs' locks, and a handle may lock
// bytes it holds already or unlock any part of what it holds. Win32 itself
// takes and releases only whole, non-overlapping ranges; see LockRegion.
// A handle opened with write access takes exclusive locks; one opened for
// reading only takes shared locks, as on Linux it takes read locks: they
// conflict with every exclusive lock (a reader waits on a record a writer
// holds and keeps writers off the bytes it holds), but two readers share a
// range, share slots included.
//
// Names are matched ignoring letter case, as on Linux, and never assumed
// unique: a directory can hold two names that differ only in case (a Linux
// server's share, Wine, a directory made case-sensitive). Such a name is
// refused as the POSIX services refuse it (ResolveWin32Name).
//
// Every call first acts on a pending Ctrl-C (break.h). Not safe for use from
// several threads at once. Handles still open when the object goes are
// closed (without a flush: every write of the engine was committed already).
class Win32DosServices : public DosServices {
 public:
  Win32DosServices() = default;
  ~Win32DosServices() override;
  Win32DosServices(const Win32DosServices&) = delete;
  Win32DosServices& operator=(const Win32DosServices&) = delete;

  // A name one of whose components matches several entries ignoring case
  // (agendas.dbf and AGENDAS.DBF) answers 5 here and in the calls of
  // attributes: no guess between them. NameClashes names them.
  //
  // Modes: access 0 (read), 1 (write) or 2 (read and write) in bits 0-2,
  // sharing in bits 4-6 onto CreateFileW's share modes (0 compatibility and
  // 4 deny none share reading and writing, 1 deny all nothing, 2 deny write
  // reading, 3 deny read writing; deleting is always shared, as on Linux),
  // bit 7 ignored (handles are never inherited); anything else answers 12.
  // Never creates a file. Only disk files open: a directory or a device
  // answers 5, as does write access to a file with the read-only attribute.
  DosCode Open(std::string_view name, uint8_t mode, DosHandle* handle) override;
  // FlushFileBuffers (when the handle may write), then CloseHandle. The
  // handle is gone afterwards even when the flush failed (its code is
  // answered then).
  DosCode Close(DosHandle handle) override;
  DosCode Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) override;
  // A write of 0 bytes writes nothing (it never truncates the file). A full
  // disk, a quota or the file size limit make the write short, answer 0.
  DosCode Write(DosHandle handle, const void* buffer, uint32_t count, uint32_t* done) override;
  DosCode Seek(DosHandle handle, uint32_t offset) override;
  DosCode SeekAndRead(DosHandle handle, uint32_t offset, void* buffer, uint32_t count,
                      uint32_t* done) override;
  DosCode GetPosition(DosHandle handle, uint32_t* position) override;
  // 01h for the read-only attribute, 10h for a directory; no other bit.
  DosCode GetAttributes(std::string_view name, uint16_t* attributes) override;
  // Answers whether the file is there; never changes its attributes (80h,
  // which the engine sets on a shared table, would clear the read-only
  // attribute to Win32).
  DosCode SetAttributes(std::string_view name, uint16_t attributes) override;
  DosCode Duplicate(DosHandle handle, DosHandle* duplicate) override;
  // FlushFileBuffers of a handle that may write (one opened for reading has
  // nothing to commit: 0); the handle keeps its position and its locks.
  bool HasCommit() override { return true; }
  DosCode Commit(DosHandle handle) override;
  DosCode LockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosCode UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosCode LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                         const LockWaitSubject& subject) override;
  // GetDriveTypeW of the volume that holds the directory (the current one
  // when empty; drive 1 is A:, 2 B: and so on when no directory is given).
  DosCode IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) override;
  // The entries one component of name matches, when it matches several.
  std::vector<std::string> NameClashes(std::string_view name) override;
  // The volume serial number and the file index (GetFileInformationByHandle):
  // of each file name leads to (several where it matches several), through
  // a handle opened for no access at all and closed again, and of a handle's
  // open file.
  DosCode NameIdentities(std::string_view name, std::vector<FileIdentity>* identities) override;
  DosCode HandleIdentity(DosHandle handle, FileIdentity* identity) override;
  // Always true: Windows always has byte-range locks.
  bool IsFileSharingInstalled() override;

  // From now on a lock-and-wait that has not been granted after delay tells
  // observer (WaitBegan, then WaitEnded once the wait is over); nullptr stops
  // that. observer is borrowed and must stay live while it is set. With an
  // observer a held range is tried again every few milliseconds until the
  // delay has passed, and then waited for in LockFileEx.
  void SetLockWaitObserver(LockWaitObserver* observer, std::chrono::milliseconds delay);

  // From now on every lock-and-wait draws on one budget of limit, as on
  // Linux: each wait lasts at most what is left of it, and what it lasted,
  // granted or not, is taken from it; a wait that reaches the end of the
  // budget gives up and answers 33 (lock violation), holding nothing of the
  // range, and once the budget is spent every lock-and-wait is tried once.
  // kNoLockWaitLimit, the start: a wait lasts as long as the range is held.
  // Under a limit the lock is tried without waiting
  // (LOCKFILE_FAIL_IMMEDIATELY) every few milliseconds until it is granted
  // or the budget is spent, Ctrl-C acted on between the tries. Each call
  // sets the whole budget again. The services never end the process for it.
  void SetLockWaitLimit(std::chrono::milliseconds limit) { wait_budget_ = limit; }

 private:
  // A byte range [start, end) that this file holds as one Win32 lock.
  struct HeldRange {
    uint64_t start;
    uint64_t end;
  };
  // What a handle and its duplicates share: the ranges they hold.
  struct LockSet {
    std::vector<HeldRange> ranges;
  };
  struct Slot {
    void* file = nullptr;  // the Win32 HANDLE; nullptr: the slot is free
    uint64_t position = 0;
    bool writable = false;
    std::shared_ptr<LockSet> locks;
  };

  Slot* Find(DosHandle handle);
  DosCode Register(void* file, uint64_t position, bool writable, std::shared_ptr<LockSet> locks,
                   DosHandle* handle);
  DosCode ReadAtPosition(Slot* slot, void* buffer, uint32_t count, uint32_t* done);
  DosCode Lock(DosHandle handle, uint32_t offset, uint32_t length, bool wait,
               const LockWaitSubject& subject);
  // One Win32 lock of range through file: 0, or the code of its failure.
  static DosCode LockOrCode(void* file, const HeldRange& range, bool exclusive, bool wait);
  // The waiting lock of range, with the observer told of a long wait.
  DosCode WaitForBytes(void* file, const HeldRange& range, bool exclusive,
                       const LockWaitSubject& subject);

  std::vector<Slot> slots_;                    // indexed by handle
  LockWaitObserver* wait_observer_ = nullptr;  // borrowed; none: waits are silent
  std::chrono::milliseconds wait_delay_{1000};
  // What is left of the wait limit's budget; negative: no limit.
  std::chrono::milliseconds wait_budget_ = kNoLockWaitLimit;
};

// What a DOS name comes to on Windows: the Win32 name (Win32NameFromDosName)
// with each component below its root ("X:\", "\\server\share\") spelled
// as the one entry of its directory that equals it ignoring case, as
// Windows compares names. A component that is not found, or whose directory
// cannot be listed, stays as given, so the call that uses the name finds it
// or reports it missing.
struct Win32ResolvedName {
  std::wstring path;  // empty for an empty name
  // The paths of all the entries that one component matched, sorted, when
  // it matched more than one: the name is ambiguous, and path is not to be
  // used. Empty otherwise.
  std::vector<std::wstring> clashes;
};
Win32ResolvedName ResolveWin32Name(std::string_view name);

// The Win32 name (UTF-16) for a DOS name: the name ends at a zero character,
// and the bytes are read in the ANSI code page, as Windows reads an 8-bit
// file name. "\" and "/" both separate directories.
std::wstring Win32NameFromDosName(std::string_view name);

// The identity of the open Win32 file (a HANDLE): its volume serial number
// and file index. False, with GetLastError set, when Windows cannot tell it.
bool Win32FileIdentity(void* file, FileIdentity* identity);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_WIN32_DOS_SERVICES_H_
