#ifndef AGENDA_PLATFORM_POSIX_DOS_SERVICES_H_
#define AGENDA_PLATFORM_POSIX_DOS_SERVICES_H_

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "platform/lock_wait.h"

namespace agenda {

// The DOS services over Linux, for the program. This is the only class of
// the system that calls the operating system for files.
//
// A handle is the file descriptor's number; the position of each handle is
// kept here and every read and write is positional. Only handles opened or
// duplicated through this object are known to it: any other number answers 6,
// so standard input, output and error can never be closed through it.
//
// Every call first acts on a pending Ctrl-C (break.h). Not safe for use from
// several threads at once. Handles still open when the object goes are closed
// (without a flush: every write of the engine was committed already).
class PosixDosServices : public DosServices {
 public:
  PosixDosServices() = default;
  ~PosixDosServices() override;
  PosixDosServices(const PosixDosServices&) = delete;
  PosixDosServices& operator=(const PosixDosServices&) = delete;

  // A name one of whose components matches several entries ignoring case
  // (agendas.dbf and AGENDAS.DBF) answers 5 here and in the calls of
  // attributes: no guess between them. NameClashes names them.
  //
  // Modes: access 0 (read), 1 (write) or 2 (read and write) in bits 0-2,
  // sharing 0 to 4 in bits 4-6 (Linux has no sharing modes: every one opens
  // like deny-none), bit 7 ignored (handles are never inherited); anything
  // else answers 12. Only regular files open; a directory or device answers
  // 5, as does write access to a file that grants no write permission to
  // anyone, whoever runs the program. A file another program holds a lease
  // on (Samba's kernel oplocks) is waited for until the lease is given back,
  // as a held range is: a wait of the wait limit's budget, told to the
  // observer, answering kLockWaitGivenUp (33) at the limit.
  DosCode Open(std::string_view name, uint8_t mode, DosHandle* handle) override;
  // fsync, then close; the close is never repeated after EINTR. The handle is
  // gone afterwards even when the flush failed (its code is answered then).
  DosCode Close(DosHandle handle) override;
  DosCode Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) override;
  // A write of 0 bytes writes nothing (it never truncates the file). A full
  // disk, a quota or the file size limit make the write short, answer 0.
  DosCode Write(DosHandle handle, const void* buffer, uint32_t count, uint32_t* done) override;
  DosCode Seek(DosHandle handle, uint32_t offset) override;
  DosCode SeekAndRead(DosHandle handle, uint32_t offset, void* buffer, uint32_t count,
                      uint32_t* done) override;
  DosCode GetPosition(DosHandle handle, uint32_t* position) override;
  // 01h when no write permission bit is set, 10h for a directory.
  DosCode GetAttributes(std::string_view name, uint16_t* attributes) override;
  // Answers whether the file is there; never changes its permissions.
  DosCode SetAttributes(std::string_view name, uint16_t attributes) override;
  DosCode Duplicate(DosHandle handle, DosHandle* duplicate) override;
  DosCode LockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosCode UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosCode LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                         const LockWaitSubject& subject) override;
  // The three calls with one look-up of the handle and one lock request
  // set up for both the lock and the unlock.
  bool ReadUnderLock(DosHandle handle, uint32_t offset, uint32_t length, void* buffer,
                     const LockWaitSubject& subject, LockedRead* steps) override;
  // statfs of the directory (the current one when empty; a drive letter or
  // a non-zero drive with no directory names the root).
  DosCode IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) override;
  // The entries one component of name matches, when it matches several.
  std::vector<std::string> NameClashes(std::string_view name) override;
  // The device and inode: of each file name leads to (stat, which follows a
  // symbolic link as open does), and of a handle's open file (fstat).
  DosCode NameIdentities(std::string_view name, std::vector<FileIdentity>* identities) override;
  DosCode HandleIdentity(DosHandle handle, FileIdentity* identity) override;
  // Always true: Linux always has byte-range locks.
  bool IsFileSharingInstalled() override;
  // From the mount the file lies on, found by its mount id (or its device)
  // in /proc/self/mountinfo (mount_info.h). Where that table cannot be read,
  // statfs tells only FUSE (unknown) from the rest (every station).
  DosCode PlaceOfLocks(std::string_view name, LockPlace* place) override;

  // From now on a lock-and-wait that has not been granted after delay tells
  // observer (WaitBegan, then WaitEnded once the wait is over); nullptr stops
  // that. observer is borrowed and must stay live while it is set. With an
  // observer a lock-and-wait first tries once without waiting, so a free
  // range costs the one call it costs without; only a held range arms a
  // timer around the kernel's wait: one of that wait's own, made for it and
  // deleted after it, whose SIGALRM (the handler this installs) goes to the
  // waiting thread. No two waits share a timer, whatever services object or
  // thread they belong to.
  void SetLockWaitObserver(LockWaitObserver* observer, std::chrono::milliseconds delay);

  // From now on every wait (a lock-and-wait, an open that waits for a
  // lease) draws on one budget of limit: each wait lasts at most what is
  // left of it, and what the wait lasted, granted or not, is taken from it.
  // A wait that reaches the end of the budget gives up: it answers 33 (lock
  // violation), as a lock tried once does, and holds nothing of the range
  // (or opens nothing). Once the budget is spent, every lock-and-wait and
  // every such open is tried once. The caller decides what a refusal costs
  // (the walk leaves the record). kNoLockWaitLimit, the start: a wait lasts
  // as long as another handle holds the range. Each call sets the whole
  // budget again. Like the observer, a limit makes a held range arm the
  // wait's own timer around the kernel's wait, and the services never end
  // the process for it.
  void SetLockWaitLimit(std::chrono::milliseconds limit);

 private:
  struct Slot {
    uint64_t position = 0;
    bool open = false;
    // Opened with write access: its locks are write locks. A handle opened
    // for reading only takes read locks, the only kind Linux grants it.
    bool writable = false;
  };

  Slot* Find(DosHandle handle);
  // Reads count bytes from the slot's position and moves it past them.
  DosCode ReadAtPosition(DosHandle handle, Slot* slot, void* buffer, uint32_t count,
                         uint32_t* done);
  void Register(int fd, uint64_t position, bool writable);
  DosCode SetLock(DosHandle handle, uint32_t offset, uint32_t length, short type, int command);
  // SetLock's call for a handle already found open: no break check, no
  // look-up.
  DosCode LockCall(DosHandle handle, uint32_t offset, uint32_t length, short type, int command);
  // ReadUnderLock past a first pread that did not bring the whole range
  // (lock is the range's request, still held): the rest of the read, the
  // unlock, and the answer.
  [[gnu::cold]] bool FinishShortRead(DosHandle handle, Slot* slot, void* buffer, ssize_t first,
                                     struct flock* lock, LockedRead* steps);
  // LockRegionWait's lock for a handle already found open.
  DosCode WaitForLock(DosHandle handle, const Slot& slot, uint32_t offset, uint32_t length,
                      const LockWaitSubject& subject);
  // The kernel's wait for a range found held, with the observer told when it
  // lasts longer than the delay.
  DosCode WaitTelling(DosHandle handle, uint32_t offset, uint32_t length,
                      const LockWaitSubject& subject);
  // Whether a lock-and-wait must watch the time: an observer to tell, or a
  // limit to keep.
  bool WaitIsTimed() const { return wait_observer_ != nullptr || WaitIsLimited(); }
  bool WaitIsLimited() const { return wait_budget_ >= std::chrono::steady_clock::duration::zero(); }
  // Takes what a wait that began at started lasted from the budget.
  void SpendWaitSince(std::chrono::steady_clock::time_point started);
  // open(2) of path that waits for nothing the table is not (a FIFO's
  // writer, a device's carrier), but for a lease another program holds, as
  // long as the wait's budget allows. -1 with errno on failure; *given_up
  // is set when a lease was still held at the limit.
  int OpenWithoutBlocking(const std::string& path, int access_flags, std::string_view name,
                          bool* given_up);
  // OpenWithoutBlocking's wait for a lease under an observer or a limit.
  int OpenPastLease(const std::string& path, int flags, const LockWaitSubject& subject,
                    bool* given_up);
  // F_WRLCK for a handle opened with write access, F_RDLCK for one opened
  // for reading only (0 for a handle that is not open: SetLock answers 6).
  short LockTypeFor(DosHandle handle);

  std::vector<Slot> slots_;                    // indexed by handle (= descriptor number)
  LockWaitObserver* wait_observer_ = nullptr;  // borrowed; none: waits are silent
  std::chrono::milliseconds wait_delay_{1000};
  // What is left of the wait limit's budget; negative: no limit.
  std::chrono::steady_clock::duration wait_budget_ = kNoLockWaitLimit;
};

// What a DOS name comes to on Linux: "\" becomes "/", a leading drive "X:"
// names the root, the name ends at a zero character, and each component is
// the one entry of its directory that equals it ignoring ASCII letter case
// (DOS names are case-blind, Linux names are not). A directory that cannot be
// listed is asked for the component as given, in upper and in lower case, so
// an exact name needs no listing. A component that is not found stays as
// given, so the system call that uses the path reports it missing.
struct ResolvedName {
  std::string path;
  // The paths of all the entries that one component matched, when it matched
  // more than one: the name is ambiguous, and path is not to be used. Empty
  // otherwise.
  std::vector<std::string> clashes;
};
ResolvedName ResolveDosName(std::string_view name);

// ResolveDosName(name).path.
std::string PosixPathFromDosName(std::string_view name);

// True for the file system types (statfs f_type) that lie behind a network:
// NFS, SMB, CIFS, SMB2, NCP, AFS, Ceph, Lustre, GPFS, GFS2, OCFS2, BeeGFS, 9P
// and vboxsf.
bool IsRemoteFileSystemType(uint32_t type);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_POSIX_DOS_SERVICES_H_
