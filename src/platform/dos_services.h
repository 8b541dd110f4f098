#ifndef AGENDA_PLATFORM_DOS_SERVICES_H_
#define AGENDA_PLATFORM_DOS_SERVICES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lock_place.h"
#include "platform/lock_wait.h"

namespace agenda {

// A DOS answer: 0 for success, otherwise the DOS error code (2 file not found,
// 5 access denied, 33 lock violation, 150 and up for critical errors, ...).
// Never an errno.
using DosCode = uint16_t;

// A DOS file handle. kInvalidHandle marks a file that is not open.
using DosHandle = uint16_t;
inline constexpr DosHandle kInvalidHandle = 0xFFFF;

// The answer of a call the services do not offer (DOS: invalid function).
inline constexpr DosCode kDosInvalidFunction = 1;

// DOS open mode 42h: read and write access, deny none.
inline constexpr uint8_t kOpenReadWriteDenyNone = 0x42;
// DOS open mode 40h: read access only, deny none.
inline constexpr uint8_t kOpenReadDenyNone = 0x40;

// Which file a name or an open handle leads to: two identities are equal
// exactly when they are one file, whatever name or handle led to each (on
// Linux its device and inode, on Windows its volume serial number and file
// index).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// DOS file attribute bits.
inline constexpr uint16_t kAttributeReadOnly = 0x01;
inline constexpr uint16_t kAttributeDirectory = 0x10;
inline constexpr uint16_t kAttributeShareable = 0x80;

// The DOS services the engine uses, and nothing more. Every call answers a DOS
// code. The program uses PosixDosServices; tests swap in a double.
//
// Names are DOS names: "\" separates directories, a leading "X:" names a
// drive, and letter case does not matter.
class DosServices {
 public:
  virtual ~DosServices() = default;

  // Opens an existing file (function 3Dh); never creates one. On success
  // stores the new handle in *handle, whose position is 0. kLockWaitGivenUp
  // (33) only for a file another program still held a lease on (a station's
  // oplock) when the services' wait limit passed (lock_wait.h).
  virtual DosCode Open(std::string_view name, uint8_t mode, DosHandle* handle) = 0;

  // Closes a handle (function 3Eh), writing the file's data to disk first.
  // Its locks go with it. 6 for a handle that is not open.
  virtual DosCode Close(DosHandle handle) = 0;

  // Reads up to count bytes at the handle's position and advances it
  // (function 3Fh). *done receives the bytes read: fewer than count at the
  // end of the file, which is not an error.
  virtual DosCode Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) = 0;

  // Writes count bytes at the handle's position and advances it (function
  // 40h). *done receives the bytes written: fewer than count when the disk is
  // full, which is not an error code.
  virtual DosCode Write(DosHandle handle, const void* buffer, uint32_t count, uint32_t* done) = 0;

  // Sets the handle's position, counted from the start of the file (42h).
  virtual DosCode Seek(DosHandle handle, uint32_t offset) = 0;

  // Seek to offset, then Read: the pair every record read makes, with the
  // outcome of the two calls (the Seek's code when it fails, *done 0). An
  // implementation may do both in one system call.
  virtual DosCode SeekAndRead(DosHandle handle, uint32_t offset, void* buffer, uint32_t count,
                              uint32_t* done) = 0;

  // Reads the handle's position (42h, moving 0 bytes from the current
  // position).
  virtual DosCode GetPosition(DosHandle handle, uint32_t* position) = 0;

  // Reads and sets the file's attributes (4300h, 4301h).
  virtual DosCode GetAttributes(std::string_view name, uint16_t* attributes) = 0;
  virtual DosCode SetAttributes(std::string_view name, uint16_t attributes) = 0;

  // Makes a second handle to the same open file (45h); closing it writes the
  // file to disk while the first handle keeps its position and its locks.
  virtual DosCode Duplicate(DosHandle handle, DosHandle* duplicate) = 0;

  // Commits the file (68h): what was written through handle reaches the
  // disk, and the handle keeps its position and its locks. Only where
  // HasCommit() is true; services without it keep the defaults (false, and
  // 1, invalid function), and the caller commits as DOS did before the call
  // existed: by duplicating the handle and closing the duplicate.
  virtual bool HasCommit() { return false; }
  virtual DosCode Commit(DosHandle handle) {
    (void)handle;
    return kDosInvalidFunction;
  }

  // Locks or unlocks length bytes from offset (5C00h, 5C01h). 33 when any
  // byte of the range is locked through another handle, of this or another
  // process. Ranges beyond the end of the file are allowed. A length of 0
  // locks nothing.
  virtual DosCode LockRegion(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  virtual DosCode UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) = 0;

  // Locks the range, waiting while another handle holds any byte of it.
  // Returns once granted; any answer but a conflict comes back at once.
  // kLockWaitGivenUp (33) only when the services' wait limit passed with the
  // range still held (lock_wait.h); never without a limit.
  // subject says what the range is, for services that tell someone about a
  // long wait; it changes nothing of the lock.
  virtual DosCode LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                                 const LockWaitSubject& subject) = 0;

  // What each step of ReadUnderLock answered. The read and the unlock are
  // 0 (and done is 0) when the lock was not granted, since neither is tried.
  // Plain data: value-initialize it ({}) for zeros.
  struct LockedRead {
    DosCode lock;
    DosCode read;
    DosCode unlock;
    uint32_t done;  // the bytes read
  };

  // The three calls of a record read in shared mode: LockRegionWait over
  // length bytes from offset, then SeekAndRead of the same bytes into buffer,
  // then UnlockRegion of the range, tried whatever the read answered. True
  // when all three answered 0 and the read brought all length bytes (nearly
  // every record), and *steps is left as it was; otherwise false, and
  // *steps receives what each step answered. Not a DOS call: a service may
  // make the three steps with one look-up of the handle, but each answers
  // what its own call would. Services without such a way keep the default,
  // which makes the three calls.
  virtual bool ReadUnderLock(DosHandle handle, uint32_t offset, uint32_t length, void* buffer,
                             const LockWaitSubject& subject, LockedRead* steps) {
    LockedRead made{};
    made.lock = LockRegionWait(handle, offset, length, subject);
    if (made.lock == 0) {
      made.read = SeekAndRead(handle, offset, buffer, length, &made.done);
      made.unlock = UnlockRegion(handle, offset, length);
    }
    if (made.lock == 0 && made.read == 0 && made.unlock == 0 && made.done == length) return true;
    *steps = made;
    return false;
  }

  // IOCTL 4409h: is the drive remote. drive is 0 for the default drive, 1 for
  // A, 2 for B and so on; directory is the directory part of the file name
  // that led to the question (empty for the current directory).
  virtual DosCode IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) = 0;

  // The files that name matches ignoring letter case, when it matches more
  // than one; empty otherwise. Such a name is refused by every call that
  // takes it, with 5; this gives the names for a message that says why. Not
  // a DOS call: services whose names cannot clash keep the default.
  virtual std::vector<std::string> NameClashes(std::string_view name) {
    (void)name;
    return {};
  }

  // Which files name leads to now, found as Open finds them but without
  // opening any: *identities receives the one file it names, or each of
  // those it matches ignoring case where it matches several (a name Open
  // refuses), or nothing where it names none. Answers 0, or the code of a
  // look-up that failed otherwise. And which file an open handle is. Not DOS
  // calls: they tell whether a name still leads to the file a handle was
  // opened on, and whether the program's own output goes into a file.
  // Services that cannot tell files apart keep the defaults, which answer 1
  // (invalid function) and set nothing.
  virtual DosCode NameIdentities(std::string_view name, std::vector<FileIdentity>* identities) {
    (void)name;
    (void)identities;
    return kDosInvalidFunction;
  }
  virtual DosCode HandleIdentity(DosHandle handle, FileIdentity* identity) {
    (void)handle;
    (void)identity;
    return kDosInvalidFunction;
  }

  // Interrupt 2Fh, AX = 1000h: is DOS file sharing installed.
  virtual bool IsFileSharingInstalled() = 0;

  // Where the byte-range locks taken on the file name are kept, in *place:
  // whether they reach every station that uses the file or stay on this
  // machine (lock_place.h). What DOS took for granted of a network drive:
  // a shared open is only safe where the answer is kEveryStation. 0, or the
  // code of a name that cannot be looked at. Not a DOS call: services whose
  // locks always reach the file's home keep the default (on Windows the SMB
  // client sends every lock to the server).
  virtual DosCode PlaceOfLocks(std::string_view name, LockPlace* place) {
    (void)name;
    *place = LockPlace{};
    return 0;
  }
};

}  // namespace agenda

#endif  // AGENDA_PLATFORM_DOS_SERVICES_H_
