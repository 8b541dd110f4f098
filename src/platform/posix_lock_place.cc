// PosixDosServices::PlaceOfLocks: which mount a file lies on, and what that
// mount does with byte-range locks.
//
// Linux takes a byte-range lock in the kernel of the machine whose program
// asks for it; only the file system decides whether it goes further. A disk
// of this machine needs nothing more (a Samba serving it maps its clients'
// locks onto the same kernel locks). A kernel SMB or NFS mount sends the lock
// to the server, unless it was mounted with nobrl, nolock or local_lock, when
// it keeps it here. A FUSE file system sees the lock only if its daemon
// answers lock requests; the network clients among them (smbnetfs, sshfs,
// rclone, ...) do not, and the kernel then grants every lock locally without
// a word, while stations on other machines write the same records. A
// pass-through of other directories (the kernel's overlay, fuse-overlayfs,
// bindfs) locks its own file, not the one under it: a Samba or a program
// using the directory under it writes the same records unhindered. statfs
// cannot tell these apart (every FUSE mount is the same magic number, and
// options are not in it), so the mount is looked up in /proc/self/mountinfo.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/break_policy.h"
#include "platform/dos_error.h"
#include "platform/mount_info.h"
#include "platform/posix_dos_services.h"

namespace agenda {
namespace {

constexpr char kMountTable[] = "/proc/self/mountinfo";
constexpr uint32_t kFuseMagic = 0x65735546;  // virtiofs too
constexpr uint32_t kOverlayMagic = 0x794C7630;
constexpr uint32_t kNinePMagic = 0x01021997;

// The whole of /proc/self/mountinfo; false when it cannot be read (no /proc).
bool ReadMountTable(std::string* text) {
  int fd;
  do {
    fd = open(kMountTable, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char buffer[8192];
  bool read_all = false;
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      read_all = got == 0;
      break;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return read_all;
}

// The path as the mount table names it: absolute, without symbolic links.
// path itself when that cannot be made.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

}  // namespace

DosCode PosixDosServices::PlaceOfLocks(std::string_view name, LockPlace* place) {
  CheckPendingBreak();
  *place = LockPlace{};
  const ResolvedName resolved = ResolveDosName(name);
  if (!resolved.clashes.empty()) return kDosAccessDenied;
  const std::string& path = resolved.path;
  struct statx info = {};
  int rc;
  do {
    rc = statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return DosCodeFromErrno(errno, PosixCall::kOther);
  // Kernels before 5.8 give no mount id: the device and the path find the
  // mount then.
  const uint64_t mount_id = (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0;

  std::string table;
  if (ReadMountTable(&table)) {
    const std::vector<MountInfo> mounts = ParseMountInfo(table);
    const MountInfo* mount =
        FindMount(mounts, mount_id, info.stx_dev_major, info.stx_dev_minor, RealPath(path));
    if (mount != nullptr) {
      *place = PlaceOfLocksOn(*mount);
      return 0;
    }
  }
  // No mount table to read: FUSE at least shows itself.
  struct statfs fs = {};
  do {
    rc = statfs(path.c_str(), &fs);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return DosCodeFromErrno(errno, PosixCall::kOther);
  const uint32_t magic = static_cast<uint32_t>(fs.f_type);
  if (magic == kFuseMagic) {
    place->reach = LockPlace::Reach::kUnknown;
    place->file_system = "fuse";
  } else if (magic == kOverlayMagic) {
    place->reach = LockPlace::Reach::kThisMount;
    place->file_system = "overlay";
  } else if (magic == kNinePMagic) {
    place->reach = LockPlace::Reach::kUnknown;
    place->file_system = "9p";
  }
  return 0;
}

}  // namespace agenda
