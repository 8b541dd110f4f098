#ifndef AGENDA_TESTS_DOUBLES_MEMORY_DOS_SERVICES_H_
#define AGENDA_TESTS_DOUBLES_MEMORY_DOS_SERVICES_H_

// For tests and fuzzing: DOS services over files kept in memory. Part of
// agenda_testing.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "tests/doubles/dos_call_log.h"

namespace agenda {

// An in-memory set of files with handles, byte-range locks and a call log.
// Every call answers as PosixDosServices does (the codes, short counts at the
// end of a file, a 0-byte lock that locks nothing, an unlock that always
// succeeds), and makes no system call, so it is fast enough for fuzzing.
//
// Names: "\" and "/" separate directories, a leading "X:" and leading
// separators are dropped, letter case does not matter, and a name ends at a
// zero character: "C:\AGENDAS.DBF", "agendas.dbf" and "\Agendas.Dbf" are one
// file. All names live in one tree from the root. A directory exists when it
// was added or a file was added below it.
//
// Locks behave like open-file-description locks: they belong to the handle
// that took them and to its duplicates; any other handle, also one of the
// same file opened again, gets 33 for an overlapping byte; they go when the
// last of the handle and its duplicates is closed. Another station is played
// by HoldForeignLock.
//
// Handles count from 5 (DOS's first free handle). Each handle has its own
// position; a duplicate starts at the original's.
//
// One thread at a time. No heap use per call beyond the log and the growth
// of a file; the log can be switched off (log().SetEnabled(false)).
class MemoryDosServices : public DosServices {
 public:
  // A foreign lock that no attempt releases.
  static constexpr uint32_t kHeldForever = UINT32_MAX;
  // The largest a file may grow by default; a write beyond it is short.
  static constexpr uint32_t kDefaultFileSizeLimit = 16u << 20;

  MemoryDosServices();
  ~MemoryDosServices() override;
  MemoryDosServices(const MemoryDosServices&) = delete;
  MemoryDosServices& operator=(const MemoryDosServices&) = delete;

  // --- The files.

  // Adds the file name with bytes, replacing the contents and attributes of
  // a file of that name (open handles then see the new bytes). Its
  // directories are made as needed. With kAttributeReadOnly, opens for
  // writing answer 5, as for a file nobody may write.
  void AddFile(std::string_view name, std::string_view bytes, uint16_t attributes = 0);
  void AddDirectory(std::string_view name);
  // Takes the name away; handles still open keep the file, as on Linux.
  void RemoveFile(std::string_view name);
  bool HasFile(std::string_view name) const;
  // The file's bytes; empty when there is no such file.
  std::string FileBytes(std::string_view name) const;
  // Sets the attributes of an existing file (a SetAttributes call never
  // changes them, as on Linux).
  void SetFileAttributes(std::string_view name, uint16_t attributes);
  // Files grow no larger than this: a write past it is short, as on a full
  // disk. kDefaultFileSizeLimit unless set.
  void SetFileSizeLimit(uint32_t bytes) { file_size_limit_ = bytes; }

  // --- Handles.

  // At most this many handles open at once; an open or duplicate beyond
  // answers 4. 1000 unless set.
  void SetHandleLimit(uint32_t count) { handle_limit_ = count; }
  uint32_t OpenHandleCount() const { return open_handles_; }
  bool IsOpen(DosHandle handle) const;

  // --- Locks and other stations.

  // Another station holds length bytes from offset of file name. An attempt
  // of this object's handles to lock any of those bytes answers 33; after
  // release_after such attempts (counted over LockRegion and every retry of
  // LockRegionWait) the station releases the range, so a lock-and-wait
  // finishes. kHeldForever: never released. length 0 holds nothing.
  void HoldForeignLock(std::string_view name, uint32_t offset, uint32_t length,
                       uint32_t release_after = kHeldForever);
  // Releases every foreign lock on the file.
  void ReleaseForeignLocks(std::string_view name);
  // True when any byte of the range is locked, by a handle or a station.
  bool IsLocked(std::string_view name, uint32_t offset, uint32_t length) const;
  // Ranges locked on the file, by handles and stations (adjacent ranges of
  // one holder merge, as POSIX locks do).
  size_t LockCount(std::string_view name) const;
  // Ranges this object's handles hold on the file that are not wholly
  // inside length bytes from offset (the share slots, say).
  size_t OwnLockCountOutside(std::string_view name, uint32_t offset, uint32_t length) const;
  // Lock attempts answered 33 so far, retries of a wait included.
  uint64_t ConflictCount() const { return conflicts_; }

  // Whether Commit is offered (HasCommit), as Windows offers it; false
  // unless set, as on Linux, where the engine commits by a duplicate's close.
  void SetCommitOffered(bool offered) { commit_offered_ = offered; }

  // --- Answers of the drive queries (false and true unless set).
  void SetDriveRemote(bool remote) { drive_remote_ = remote; }
  void SetFileSharingInstalled(bool installed) { sharing_installed_ = installed; }

  // --- The call log: every call of DosServices, in order (see dos_call_log.h).
  DosCallLog& log() { return log_; }
  const DosCallLog& log() const { return log_; }

  // --- DosServices.
  DosCode Open(std::string_view name, uint8_t mode, DosHandle* handle) override;
  DosCode Close(DosHandle handle) override;
  DosCode Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) override;
  DosCode Write(DosHandle handle, const void* buffer, uint32_t count, uint32_t* done) override;
  DosCode Seek(DosHandle handle, uint32_t offset) override;
  // Logged as the two calls it stands for, a Seek and a Read.
  DosCode SeekAndRead(DosHandle handle, uint32_t offset, void* buffer, uint32_t count,
                      uint32_t* done) override;
  DosCode GetPosition(DosHandle handle, uint32_t* position) override;
  DosCode GetAttributes(std::string_view name, uint16_t* attributes) override;
  DosCode SetAttributes(std::string_view name, uint16_t attributes) override;
  DosCode Duplicate(DosHandle handle, DosHandle* duplicate) override;
  // Where offered: 0 for an open handle (every write is on "disk" at once),
  // 6 for another; logged. Where not: 1, and no call is logged.
  bool HasCommit() override { return commit_offered_; }
  DosCode Commit(DosHandle handle) override;
  DosCode LockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosCode UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  // Retries while the only conflicts are foreign locks that a retry will
  // release. A conflict that nothing in this single thread could ever end (a
  // lock of another handle, or a station holding forever) answers 33 at
  // once instead of hanging the test.
  DosCode LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                         const LockWaitSubject& subject) override;
  DosCode IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) override;
  bool IsFileSharingInstalled() override;

 private:
  struct Lock {
    uint64_t start;
    uint64_t end;            // one past the last byte
    uint32_t owner;          // an open-file description; 0 for a station
    uint32_t release_after;  // a station's remaining attempts
  };
  struct File {
    std::vector<uint8_t> bytes;
    uint16_t attributes = 0;
    std::vector<Lock> locks;
  };
  struct Slot {
    File* file = nullptr;  // nullptr: the handle is free
    uint32_t owner = 0;    // its open-file description
    uint64_t position = 0;
  };
  enum class Attempt { kGranted, kConflict, kConflictForever };

  static std::string Key(std::string_view name);
  File* FindFile(std::string_view name) const;
  bool DirectoryExists(const std::string& key) const;
  Slot* FindSlot(DosHandle handle);
  DosCode NewHandle(File* file, uint32_t owner, uint64_t position, DosHandle* handle);
  Attempt TryLock(File& file, uint32_t owner, uint64_t start, uint64_t end);
  static void Unlock(File& file, uint32_t owner, uint64_t start, uint64_t end);
  void Log(DosCallKind kind, DosHandle handle, uint32_t offset, uint32_t length, uint32_t done,
           DosCode result, std::string_view name = {});

  std::vector<std::unique_ptr<File>> files_;    // every file ever made, also removed ones
  std::map<std::string, File*> names_;          // by Key
  std::set<std::string> directories_;           // by Key
  std::vector<Slot> slots_;                     // indexed by handle
  std::map<uint32_t, uint32_t> owner_handles_;  // description -> handles open on it
  uint32_t next_owner_ = 1;
  uint32_t open_handles_ = 0;
  uint32_t handle_limit_ = 1000;
  uint32_t file_size_limit_ = kDefaultFileSizeLimit;
  uint64_t conflicts_ = 0;
  bool drive_remote_ = false;
  bool sharing_installed_ = true;
  bool commit_offered_ = false;  // HasCommit
  DosCallLog log_;
};

}  // namespace agenda

#endif  // AGENDA_TESTS_DOUBLES_MEMORY_DOS_SERVICES_H_
