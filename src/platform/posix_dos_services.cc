#include "platform/posix_dos_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/break_policy.h"
#include "platform/dos_error.h"

namespace agenda {
namespace {

constexpr mode_t kAnyWritePermission = S_IWUSR | S_IWGRP | S_IWOTH;

// The pause before a waiting lock request that was refused as held is made
// again (20 ms, as the Win32 services poll).
constexpr long kRefusedWaitPauseNanoseconds = 20'000'000;

// The timer's signal has nothing to note: it only ends the kernel's lock
// wait with EINTR, and the wait looks at the clock.
extern "C" void NoteWaitTimer(int) {}

// The timer's signal must interrupt the kernel's lock wait, so its handler
// goes in without SA_RESTART.
void InstallWaitTimerHandler() {
  struct sigaction action = {};
  action.sa_handler = NoteWaitTimer;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGALRM, &action, nullptr);
}

// The timer of one wait, its own: made when the wait begins and deleted when
// it ends, its signal sent to the thread that waits. A timer of the whole
// process (setitimer) would be shared by every services object and every
// thread: a second wait would set it anew under the first, or its signal
// would interrupt a thread that is not waiting.
class WaitTimer {
 public:
  WaitTimer() {
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = gettid();
    made_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }
  ~WaitTimer() {
    if (made_) timer_delete(timer_);
  }
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;

  // Fires after delay, then every 100 ms (or every delay, when shorter)
  // until it is set again: should the first signal come just before the
  // wait begins in the kernel, where it interrupts nothing, the next one
  // still does. False when there is no timer.
  bool Arm(std::chrono::milliseconds delay) {
    const long ms = std::max<long>(1, static_cast<long>(delay.count()));
    const long again = std::min<long>(ms, 100);
    struct itimerspec value = {};
    value.it_value.tv_sec = ms / 1000;
    value.it_value.tv_nsec = (ms % 1000) * 1000000;
    value.it_interval.tv_sec = again / 1000;
    value.it_interval.tv_nsec = (again % 1000) * 1000000;
    return made_ && timer_settime(timer_, 0, &value, nullptr) == 0;
  }

  void Disarm() {
    struct itimerspec none = {};
    if (made_) timer_settime(timer_, 0, &none, nullptr);
  }

 private:
  timer_t timer_{};
  bool made_ = false;
};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string AsciiCaseChanged(std::string_view text, bool upper) {
  std::string changed(text);
  for (char& c : changed) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return changed;
}

// The entries of directory whose names equal component ignoring ASCII case,
// sorted by byte order. From a listing when the directory can be read. A
// directory that may be searched but not read (mode 0711 to this user) has
// no listing: there the name as given, in upper case and in lower case are
// looked up by name, which finds every usual spelling without one.
std::vector<std::string> CaseBlindMatches(const std::string& directory,
                                          std::string_view component) {
  std::vector<std::string> matches;
  const std::string where = directory.empty() ? "." : directory;
  if (DIR* dir = opendir(where.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      std::string_view entry_name(entry->d_name);
      if (EqualIgnoringAsciiCase(entry_name, component)) matches.emplace_back(entry_name);
    }
    closedir(dir);
  } else {
    const std::string spellings[] = {std::string(component), AsciiCaseChanged(component, true),
                                     AsciiCaseChanged(component, false)};
    for (const std::string& spelling : spellings) {
      if (std::find(matches.begin(), matches.end(), spelling) != matches.end()) continue;
      std::string candidate = where;
      if (candidate.back() != '/') candidate.push_back('/');
      candidate.append(spelling);
      struct stat st;
      if (lstat(candidate.c_str(), &st) == 0) matches.push_back(spelling);
    }
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

// The directory part of a path built by PosixPathFromDosName.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The code for a failed call by name: a missing entry in a missing directory
// is "path not found", not "file not found".
DosCode CodeForName(int error_number, PosixCall call, const std::string& path) {
  DosCode code = DosCodeFromErrno(error_number, call);
  if (error_number == ENOENT && !IsDirectory(DirectoryOf(path))) code = kDosPathNotFound;
  return code;
}

bool CloseQuietly(int fd) { return close(fd) == 0; }

// The pause between two opens of a file whose lease is being broken.
constexpr long kLeasePauseNanoseconds = kRefusedWaitPauseNanoseconds;

// The request for a lock (or, with F_UNLCK, the unlock) of a DOS range.
// l_pid must be 0 for the OFD commands.
struct flock LockRequest(short type, uint32_t offset, uint32_t length) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;
  return lock;
}

// Makes the request until it is answered. The break handler interrupts a
// waiting lock (it is installed without SA_RESTART): Ctrl-C ends the program
// here; any other signal waits on.
DosCode RequestLock(int fd, int command, struct flock* lock) {
  while (fcntl(fd, command, lock) != 0) {
    if (errno != EINTR) return DosCodeFromErrno(errno, PosixCall::kLock);
    CheckPendingBreak();
  }
  return 0;
}

}  // namespace

ResolvedName ResolveDosName(std::string_view name) {
  ResolvedName resolved;
  // DOS takes the name up to its first zero character.
  size_t zero = name.find('\0');
  if (zero != std::string_view::npos) name = name.substr(0, zero);

  bool rooted = false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
    rooted = true;
  }
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) rooted = true;
  std::string& path = resolved.path;
  path.assign(rooted ? 1 : 0, '/');

  size_t start = 0;
  bool resolving = true;  // until a component is missing or has several matches
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;

    std::string base = path;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    if (!resolving || component == "." || component == "..") {
      path.append(component);
      continue;
    }
    std::vector<std::string> matches = CaseBlindMatches(base, component);
    if (matches.size() == 1) {
      path.append(matches.front());
      continue;
    }
    // None: the name stays as given, and the call that uses it reports it
    // missing. Several: no guess between them.
    for (size_t i = 0; matches.size() > 1 && i < matches.size(); ++i) {
      resolved.clashes.push_back(path + matches[i]);
    }
    path.append(component);
    resolving = false;
  }
  return resolved;
}

std::string PosixPathFromDosName(std::string_view name) { return ResolveDosName(name).path; }

bool IsRemoteFileSystemType(uint32_t type) {
  switch (type) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x564Cu:      // NCP
    case 0x5346414Fu:  // AFS
    case 0x6B414653u:  // kAFS
    case 0x00C36400u:  // Ceph
    case 0x0BD00BD0u:  // Lustre
    case 0x47504653u:  // GPFS
    case 0x01161970u:  // GFS2
    case 0x7461636Fu:  // OCFS2
    case 0x19830326u:  // BeeGFS
    case 0x01021997u:  // 9P
    case 0x786F4256u:  // vboxsf
      return true;
    default:
      return false;
  }
}

// open(2) of path with access_flags that waits for nothing the table is not:
// a FIFO opened for reading would wait for a writer, for ever, and a device
// for its carrier. With O_NONBLOCK such a file opens at once, and the caller
// refuses it by its type before reading. The one wait kept is for a lease
// another program holds on a plain file (Samba's kernel oplocks: a station
// caches the file and must write back what it cached before anyone else
// opens it): O_NONBLOCK answers EWOULDBLOCK there and starts the lease's
// break. Untimed, the second open waits in the kernel for the break, as an
// open without the flag does (at most the kernel's lease-break-time, 45 s
// by default, after which the kernel takes the lease away). Timed, the open
// is tried again (OpenPastLease), so that the wait is told and kept within
// the budget like any lock wait. A break ends every one of these waits, as
// it ends a lock wait.
//
// Opened for reading only, the file's access time stays as it was
// (O_NOATIME), where the kernel allows it: only the owner (or a process
// with CAP_FOWNER) may ask, and anyone else is answered EPERM, after which
// the open is made as before and the kernel updates the access time as its
// mount options say.
int PosixDosServices::OpenWithoutBlocking(const std::string& path, int access_flags,
                                          std::string_view name, bool* given_up) {
  *given_up = false;
  int flags = access_flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (access_flags == O_RDONLY) flags |= O_NOATIME;
  for (;;) {
    const int fd = open(path.c_str(), flags);
    if (fd >= 0) return fd;
    if (errno == EINTR) {
      CheckPendingBreak();
    } else if (errno == EPERM && (flags & O_NOATIME) != 0) {
      flags &= ~O_NOATIME;
    } else if (errno == EWOULDBLOCK && (flags & O_NONBLOCK) != 0 && !WaitIsTimed()) {
      flags &= ~O_NONBLOCK;
    } else if (errno == EWOULDBLOCK && (flags & O_NONBLOCK) != 0) {
      const LockWaitSubject subject{LockWaitSubject::Kind::kOpen, 0, name};
      return OpenPastLease(path, flags, subject, given_up);
    } else {
      return -1;
    }
  }
}

// The lease's break has begun (the first open answered EWOULDBLOCK). The
// open is made again every few milliseconds, never waiting in the kernel,
// until the holder gives the lease back (or the kernel takes it away), the
// observer told at its delay; under a limit, until the budget is spent.
int PosixDosServices::OpenPastLease(const std::string& path, int flags,
                                    const LockWaitSubject& subject, bool* given_up) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const bool limited = WaitIsLimited();
  bool told = false;
  int fd = -1;
  int error_number = 0;
  for (;;) {
    fd = open(path.c_str(), flags);
    if (fd >= 0) break;
    error_number = errno;
    if (error_number == EINTR) {
      CheckPendingBreak();
      continue;
    }
    if (error_number != EWOULDBLOCK) break;
    const auto waited = Clock::now() - started;
    if (limited && waited >= wait_budget_) {
      *given_up = true;
      break;
    }
    if (wait_observer_ != nullptr && !told && waited >= wait_delay_) {
      told = true;
      wait_observer_->WaitBegan(subject);
    }
    // Never past the end of the budget.
    Clock::duration pause = std::chrono::nanoseconds(kLeasePauseNanoseconds);
    if (limited) pause = std::min(pause, wait_budget_ - waited);
    const struct timespec rest = {
        0, static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count())};
    nanosleep(&rest, nullptr);
    CheckPendingBreak();
  }
  SpendWaitSince(started);
  if (told) wait_observer_->WaitEnded();
  errno = error_number;
  return fd;
}

void PosixDosServices::SpendWaitSince(std::chrono::steady_clock::time_point started) {
  if (!WaitIsLimited()) return;
  const auto lasted = std::chrono::steady_clock::now() - started;
  wait_budget_ = std::max(std::chrono::steady_clock::duration::zero(), wait_budget_ - lasted);
}

PosixDosServices::~PosixDosServices() {
  for (size_t fd = 0; fd < slots_.size(); ++fd) {
    if (slots_[fd].open) CloseQuietly(static_cast<int>(fd));
  }
}

PosixDosServices::Slot* PosixDosServices::Find(DosHandle handle) {
  if (handle >= slots_.size() || !slots_[handle].open) return nullptr;
  return &slots_[handle];
}

void PosixDosServices::Register(int fd, uint64_t position, bool writable) {
  size_t index = static_cast<size_t>(fd);
  if (index >= slots_.size()) slots_.resize(index + 1);
  slots_[index].open = true;
  slots_[index].position = position;
  slots_[index].writable = writable;
}

DosCode PosixDosServices::Open(std::string_view name, uint8_t mode, DosHandle* handle) {
  CheckPendingBreak();
  const unsigned access = mode & 0x07u;
  const unsigned sharing = (mode >> 4) & 0x07u;
  if (access > 2 || sharing > 4 || (mode & 0x08u) != 0) return kDosInvalidAccessCode;
  const int access_flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;

  ResolvedName resolved = ResolveDosName(name);
  if (!resolved.clashes.empty()) return kDosAccessDenied;
  const std::string& path = resolved.path;
  bool given_up = false;
  const int fd = OpenWithoutBlocking(path, access_flags, name, &given_up);
  if (given_up) return kLockWaitGivenUp;
  if (fd < 0) return CodeForName(errno, PosixCall::kOpen, path);

  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error_number = errno;
    CloseQuietly(fd);
    return DosCodeFromErrno(error_number, PosixCall::kOpen);
  }
  // Only files open; and a file nobody may write carries the DOS read-only
  // attribute, which refuses a write access even to root (whose open() above
  // succeeded regardless of the permission bits).
  if (!S_ISREG(st.st_mode) || (access != 0 && (st.st_mode & kAnyWritePermission) == 0)) {
    CloseQuietly(fd);
    return kDosAccessDenied;
  }
  // A plain file, so reads and writes go on as a blocking descriptor's do.
  const int status_flags = fcntl(fd, F_GETFL);
  if (status_flags == -1 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    int error_number = errno;
    CloseQuietly(fd);
    return DosCodeFromErrno(error_number, PosixCall::kOpen);
  }
  if (fd >= kInvalidHandle) {  // no DOS handle left for it
    CloseQuietly(fd);
    return kDosTooManyOpenFiles;
  }
  Register(fd, 0, access != 0);
  *handle = static_cast<DosHandle>(fd);
  return 0;
}

DosCode PosixDosServices::Close(DosHandle handle) {
  CheckPendingBreak();
  if (Find(handle) == nullptr) return kDosInvalidHandle;
  slots_[handle].open = false;
  const bool writable = slots_[handle].writable;
  const int fd = handle;

  // A DOS close writes the file's buffers and directory entry to the disk;
  // the commit after every record write relies on it. A handle that cannot
  // write has written nothing to commit: its close makes no fsync, which
  // would force out what other programs wrote (and, on a failing disk, hand
  // their failure to a reader).
  int synced = 0;
  while (writable && (synced = fsync(fd)) != 0 && errno == EINTR) {
    CheckPendingBreak();
  }
  const int sync_errno = errno;

  // Never retried: on Linux the descriptor is released even when close()
  // reports EINTR, and a second close could hit a descriptor that another
  // open has reused in the meantime.
  const int closed = close(fd);
  const int close_errno = errno;

  if (synced != 0) return DosCodeFromErrno(sync_errno, PosixCall::kSync);
  if (closed != 0 && close_errno != EINTR) return DosCodeFromErrno(close_errno, PosixCall::kClose);
  return 0;
}

DosCode PosixDosServices::Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  CheckPendingBreak();
  *done = 0;
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  return ReadAtPosition(handle, slot, buffer, count, done);
}

DosCode PosixDosServices::SeekAndRead(DosHandle handle, uint32_t offset, void* buffer,
                                      uint32_t count, uint32_t* done) {
  CheckPendingBreak();
  *done = 0;
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  slot->position = offset;
  return ReadAtPosition(handle, slot, buffer, count, done);
}

DosCode PosixDosServices::ReadAtPosition(DosHandle handle, Slot* slot, void* buffer, uint32_t count,
                                         uint32_t* done) {
  char* bytes = static_cast<char*>(buffer);
  uint32_t total = 0;
  DosCode code = 0;
  while (total < count) {
    ssize_t n =
        pread(handle, bytes + total, count - total, static_cast<off_t>(slot->position + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      code = DosCodeFromErrno(errno, PosixCall::kRead);
      break;
    }
    if (n == 0) break;  // end of file: a short count, not an error
    total += static_cast<uint32_t>(n);
  }
  slot->position += total;
  *done = total;
  return code;
}

DosCode PosixDosServices::Write(DosHandle handle, const void* buffer, uint32_t count,
                                uint32_t* done) {
  CheckPendingBreak();
  *done = 0;
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  const char* bytes = static_cast<const char*>(buffer);
  uint32_t total = 0;
  DosCode code = 0;
  while (total < count) {
    ssize_t n =
        pwrite(handle, bytes + total, count - total, static_cast<off_t>(slot->position + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk answers 0 here: the short count tells the caller.
      code = DosCodeFromErrno(errno, PosixCall::kWrite);
      break;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  slot->position += total;
  *done = total;
  return code;
}

DosCode PosixDosServices::Seek(DosHandle handle, uint32_t offset) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  slot->position = offset;
  return 0;
}

DosCode PosixDosServices::GetPosition(DosHandle handle, uint32_t* position) {
  CheckPendingBreak();
  *position = 0;
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  *position = slot->position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(slot->position);
  return 0;
}

DosCode PosixDosServices::GetAttributes(std::string_view name, uint16_t* attributes) {
  CheckPendingBreak();
  *attributes = 0;
  ResolvedName resolved = ResolveDosName(name);
  if (!resolved.clashes.empty()) return kDosAccessDenied;
  const std::string& path = resolved.path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return CodeForName(errno, PosixCall::kOther, path);
  if (S_ISDIR(st.st_mode)) *attributes |= kAttributeDirectory;
  if ((st.st_mode & kAnyWritePermission) == 0) *attributes |= kAttributeReadOnly;
  return 0;
}

DosCode PosixDosServices::SetAttributes(std::string_view name, uint16_t attributes) {
  CheckPendingBreak();
  // Bit 80h (shareable) has no Linux counterpart, and the read-only bit is
  // the file's permissions: a set never changes them, so no failed read of
  // the attributes before it can make a read-only file writable.
  (void)attributes;
  ResolvedName resolved = ResolveDosName(name);
  if (!resolved.clashes.empty()) return kDosAccessDenied;
  const std::string& path = resolved.path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return CodeForName(errno, PosixCall::kOther, path);
  return 0;
}

DosCode PosixDosServices::Duplicate(DosHandle handle, DosHandle* duplicate) {
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  const uint64_t position = slot->position;
  const bool writable = slot->writable;
  int fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return DosCodeFromErrno(errno, PosixCall::kOther);
  if (fd >= kInvalidHandle) {
    CloseQuietly(fd);
    return kDosTooManyOpenFiles;
  }
  Register(fd, position, writable);  // may move slots_: slot is not used after this
  *duplicate = static_cast<DosHandle>(fd);
  return 0;
}

// Why open-file-description locks, and never the classic fcntl locks.
//
// Classic POSIX record locks (F_SETLK) belong to the process, not to the
// descriptor: when the process closes ANY descriptor of a file, the kernel
// drops ALL of that process's locks on the file, whatever descriptor took
// them. This system closes descriptors of a locked file all the time: the
// commit after every record write duplicates the table's handle and closes
// the duplicate (that close is what forces the record to disk), and the
// existence test at start-up opens and closes the table. With classic locks
// the first committed write would silently release the record lock, the
// record-count lock and the share slot; another station would then be
// granted a range this station still believes it holds, and both would write
// the same record. Classic locks also never conflict within one process, so
// two handles of this program would both "hold" the same record, where DOS
// answers 33 to the second.
//
// OFD locks (F_OFD_SETLK, Linux 3.15 and later) belong to the open file
// description: a duplicate shares them, closing the duplicate leaves them in
// place, they go only when the last descriptor of the description closes,
// and a second open() of the same file conflicts with them as a second DOS
// handle does. They also conflict with classic locks that other programs
// take on the file, so a foreign program locking with F_SETLK is still seen.
// l_pid must be 0 for these commands.
//
// One more trap: to Linux a lock length of 0 means "from offset to the end
// of the file, however large it grows". DOS knows no such thing; a 0-byte
// DOS lock must never become one, so it locks nothing and answers 0.
DosCode PosixDosServices::SetLock(DosHandle handle, uint32_t offset, uint32_t length, short type,
                                  int command) {
  CheckPendingBreak();
  if (Find(handle) == nullptr) return kDosInvalidHandle;
  return LockCall(handle, offset, length, type, command);
}

DosCode PosixDosServices::LockCall(DosHandle handle, uint32_t offset, uint32_t length, short type,
                                   int command) {
  if (length == 0) return 0;
  struct flock lock = LockRequest(type, offset, length);
  return RequestLock(handle, command, &lock);
}

// A DOS lock is exclusive whatever the handle's access, but Linux grants a
// write lock only through a descriptor open for writing (EBADF otherwise). A
// handle opened for reading only takes read locks instead: they conflict
// with every write lock, so a reader still waits on a record another
// station holds and still keeps writers off the bytes it holds, but two
// readers' locks on the same range do not conflict. For the share slots that
// means a reader never takes a slot that a writer holds, no writer takes a
// reader's slot, and readers may hold one slot together.
short PosixDosServices::LockTypeFor(DosHandle handle) {
  const Slot* slot = Find(handle);
  if (slot == nullptr) return 0;
  return slot->writable ? F_WRLCK : F_RDLCK;
}

DosCode PosixDosServices::LockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, offset, length, LockTypeFor(handle), F_OFD_SETLK);
}

DosCode PosixDosServices::UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, offset, length, F_UNLCK, F_OFD_SETLK);
}

DosCode PosixDosServices::LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                                         const LockWaitSubject& subject) {
  CheckPendingBreak();
  const Slot* slot = Find(handle);
  if (slot == nullptr) return kDosInvalidHandle;
  return WaitForLock(handle, *slot, offset, length, subject);
}

DosCode PosixDosServices::WaitForLock(DosHandle handle, const Slot& slot, uint32_t offset,
                                      uint32_t length, const LockWaitSubject& subject) {
  const short type = slot.writable ? F_WRLCK : F_RDLCK;
  // Untimed, the kernel's wait; timed, one try first: a free range is
  // granted by it, in the one call the wait would have cost, and no timer is
  // touched. Either way a range found held is WaitTelling's, the one place
  // that answers 33, and only at the limit.
  const DosCode first =
      LockCall(handle, offset, length, type, WaitIsTimed() ? F_OFD_SETLK : F_OFD_SETLKW);
  if (first != kDosLockViolation) return first;
  return WaitTelling(handle, offset, length, subject);
}

bool PosixDosServices::ReadUnderLock(DosHandle handle, uint32_t offset, uint32_t length,
                                     void* buffer, const LockWaitSubject& subject,
                                     LockedRead* steps) {
  // A pending break is acted on before the lock and while it waits, as the
  // lock's own call would; the read and the unlock follow at once, and the
  // next call acts on a break that came during them. The handle cannot
  // close between the steps. One request serves the lock and the unlock.
  CheckPendingBreak();
  Slot* slot = Find(handle);
  if (slot == nullptr) {
    *steps = LockedRead{};
    steps->lock = kDosInvalidHandle;
    return false;
  }
  if (length == 0) {  // locks nothing, reads nothing, unlocks nothing
    slot->position = offset;
    return true;
  }
  struct flock lock = LockRequest(slot->writable ? F_WRLCK : F_RDLCK, offset, length);
  DosCode locked = 0;
  if (WaitIsTimed()) {
    // One try, then WaitTelling's one wait: its answer is the lock's.
    locked = WaitForLock(handle, *slot, offset, length, subject);
  } else {
    locked = RequestLock(handle, F_OFD_SETLKW, &lock);
    // A waiting request refused as held all the same: asked again
    // (WaitTelling) as DOS asks again at every lock violation.
    if (locked == kDosLockViolation) locked = WaitTelling(handle, offset, length, subject);
  }
  if (locked != 0) {
    *steps = LockedRead{};
    steps->lock = locked;
    return false;
  }
  // Nearly every record arrives whole in one pread.
  const ssize_t first = pread(handle, buffer, length, static_cast<off_t>(offset));
  if (first == static_cast<ssize_t>(length)) {
    slot->position = uint64_t{offset} + length;
    lock.l_type = F_UNLCK;
    const DosCode unlocked = RequestLock(handle, F_OFD_SETLK, &lock);
    if (unlocked == 0) return true;
    *steps = LockedRead{0, 0, unlocked, length};
    return false;
  }
  return FinishShortRead(handle, slot, buffer, first, &lock, steps);
}

bool PosixDosServices::FinishShortRead(DosHandle handle, Slot* slot, void* buffer, ssize_t first,
                                       struct flock* lock, LockedRead* steps) {
  // The rest of the read as ReadAtPosition makes it, from where the first
  // pread left off, or that pread's answer.
  const auto offset = static_cast<uint64_t>(lock->l_start);
  const auto length = static_cast<uint32_t>(lock->l_len);
  slot->position = offset;
  DosCode read = 0;
  uint32_t done = 0;
  if (first == 0) {
    // The end of the file: a short count of 0, as the loop answers it.
  } else if (first < 0 && errno != EINTR) {
    read = DosCodeFromErrno(errno, PosixCall::kRead);
  } else {
    const uint32_t got = first > 0 ? static_cast<uint32_t>(first) : 0;
    slot->position += got;
    read = ReadAtPosition(handle, slot, static_cast<char*>(buffer) + got, length - got, &done);
    done += got;
  }
  lock->l_type = F_UNLCK;
  const DosCode unlocked = RequestLock(handle, F_OFD_SETLK, lock);
  *steps = LockedRead{0, read, unlocked, done};
  return read == 0 && unlocked == 0 && done == length;
}

// Still one wait in the kernel, taken up again after every signal. The timer
// is set for the next moment the wait must act on: the observer's delay,
// then the end of the budget. At the delay the observer is told; at the end
// of the budget the wait gives up and answers 33 (kLockWaitGivenUp), as a
// lock that is tried once does, with nothing locked; a budget already spent
// gives up at once, before any wait. What the wait lasted is taken from the
// budget, granted or not. Without a limit, once the observer is told, the
// timer is off and nothing runs while the other station holds the range.
// Linux never refuses a waiting request as held; a file system that does
// (EAGAIN, EACCES) is asked again every few milliseconds, as DOS asks again
// at every lock violation, so that 33 still means the limit and nothing
// else.
DosCode PosixDosServices::WaitTelling(DosHandle handle, uint32_t offset, uint32_t length,
                                      const LockWaitSubject& subject) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  struct flock lock = LockRequest(LockTypeFor(handle), offset, length);
  const auto started = Clock::now();
  const bool limited = WaitIsLimited();
  bool told = false;
  bool timing = false;
  WaitTimer timer;
  DosCode code = 0;
  for (;;) {
    const Clock::duration waited = Clock::now() - started;
    if (limited && waited >= wait_budget_) {
      code = kDosLockViolation;
      break;
    }
    if (wait_observer_ != nullptr && !told && waited >= wait_delay_) {
      told = true;
      wait_observer_->WaitBegan(subject);
    }
    Clock::duration next = Clock::duration::max();
    if (wait_observer_ != nullptr && !told) next = wait_delay_ - waited;
    if (limited) next = std::min(next, wait_budget_ - waited);
    if (next != Clock::duration::max()) {
      // Never early: a signal before the moment only makes the loop arm
      // the timer again.
      timing = timer.Arm(std::chrono::ceil<milliseconds>(next));
    } else if (timing) {
      timer.Disarm();
      timing = false;
    }
    if (fcntl(handle, F_OFD_SETLKW, &lock) == 0) break;
    if (errno != EINTR) {
      code = DosCodeFromErrno(errno, PosixCall::kLock);
      if (code != kDosLockViolation) break;
      code = 0;
      // Cut short by the timer's signal like the kernel's wait.
      const struct timespec pause = {0, kRefusedWaitPauseNanoseconds};
      nanosleep(&pause, nullptr);
    }
    // Ctrl-C ends the program here, as in every wait.
    CheckPendingBreak();
  }
  if (timing) timer.Disarm();
  SpendWaitSince(started);
  if (told) wait_observer_->WaitEnded();
  return code;
}

void PosixDosServices::SetLockWaitObserver(LockWaitObserver* observer,
                                           std::chrono::milliseconds delay) {
  if (observer != nullptr) InstallWaitTimerHandler();
  wait_observer_ = observer;
  wait_delay_ = delay;
}

void PosixDosServices::SetLockWaitLimit(std::chrono::milliseconds limit) {
  if (limit >= std::chrono::milliseconds::zero()) InstallWaitTimerHandler();
  wait_budget_ = limit;
}

DosCode PosixDosServices::IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) {
  CheckPendingBreak();
  *remote = false;
  std::string path = PosixPathFromDosName(directory);
  // A drive given apart from a relative directory, or alone: a drive names
  // the root.
  if (drive != 0 && (path.empty() || path[0] != '/')) path.insert(path.begin(), '/');
  if (path.empty()) path.push_back('.');
  struct statfs fs;
  int rc;
  do {
    rc = statfs(path.c_str(), &fs);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int error_number = errno;
    return error_number == ENOENT ? kDosPathNotFound
                                  : DosCodeFromErrno(error_number, PosixCall::kOther);
  }
  *remote = IsRemoteFileSystemType(static_cast<uint32_t>(fs.f_type));
  return 0;
}

std::vector<std::string> PosixDosServices::NameClashes(std::string_view name) {
  return ResolveDosName(name).clashes;
}

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  return identity;
}

}  // namespace

DosCode PosixDosServices::NameIdentities(std::string_view name,
                                         std::vector<FileIdentity>* identities) {
  CheckPendingBreak();
  identities->clear();
  ResolvedName resolved = ResolveDosName(name);
  if (resolved.clashes.empty()) resolved.clashes.push_back(resolved.path);
  for (const std::string& path : resolved.clashes) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      identities->push_back(IdentityOf(st));
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return CodeForName(errno, PosixCall::kOther, path);
    }
  }
  return 0;
}

DosCode PosixDosServices::HandleIdentity(DosHandle handle, FileIdentity* identity) {
  CheckPendingBreak();
  if (Find(handle) == nullptr) return kDosInvalidHandle;
  struct stat st;
  if (fstat(handle, &st) != 0) return DosCodeFromErrno(errno, PosixCall::kOther);
  *identity = IdentityOf(st);
  return 0;
}

bool PosixDosServices::IsFileSharingInstalled() {
  CheckPendingBreak();
  return true;
}

}  // namespace agenda
