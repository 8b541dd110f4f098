#include "platform/mount_info.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

namespace agenda {
namespace {

// The next field of line from *at, up to a blank or the end; *at moves past
// the blank.
std::string_view NextField(std::string_view line, size_t* at) {
  if (*at > line.size()) return {};
  const size_t end = std::min(line.find(' ', *at), line.size());
  std::string_view field = line.substr(*at, end - *at);
  *at = end + 1;
  return field;
}

bool ParseNumber(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a blank, a tab, a line break and a backslash in a path
// as "\" and three octal digits.
std::string Unescape(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

// True when path is mount_point or lies under it.
bool LiesUnder(std::string_view path, std::string_view mount_point) {
  if (mount_point == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, mount_point.size()) != mount_point) return false;
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

// True when options (comma-separated) holds option itself.
bool HasOption(std::string_view options, std::string_view option) {
  size_t at = 0;
  while (at <= options.size()) {
    const size_t end = std::min(options.find(',', at), options.size());
    if (options.substr(at, end - at) == option) return true;
    at = end + 1;
  }
  return false;
}

// FUSE file systems over this machine's own disks: every program on this
// machine, a Samba serving the file among them, takes its locks through the
// one kernel, which keeps them for all of them.
constexpr std::array<std::string_view, 6> kLocalFuse = {
    "ntfs-3g", "lowntfs-3g", "ntfs", "exfat", "fuse2fs", "squashfuse",
};

// FUSE file systems that pass other directories of this machine through.
// The kernel keeps a lock taken through one on the mount's own file, not on
// the file under it: a program using the directory under it (a Samba
// serving it, a station's share on it) never meets that lock. bindfs
// mounts with no subtype at all, its source the directory it passes
// through; a FUSE mount named so (an absolute path that is no device) is
// taken as such a pass-through.
constexpr std::array<std::string_view, 2> kPassThroughFuse = {"fuse-overlayfs", "bindfs"};

bool NamedAfterADirectory(std::string_view source) {
  return !source.empty() && source.front() == '/' && source.substr(0, 5) != "/dev/";
}

// The kernel's overlay is such a pass-through too: its files are its own,
// and a lock on one does not reach the upper or lower file under it.
constexpr std::string_view kKernelOverlay = "overlay";

// Kernel clients of another machine's (a virtual machine's host's)
// directory whose locks are not known to reach the programs there: virtiofs
// and 9p keep them here unless the host's daemon was set up to take them,
// which nothing on this side can tell.
constexpr std::array<std::string_view, 2> kUnknownKernelClients = {"virtiofs", "9p"};

// FUSE clients of a file on another machine. None of them sends byte-range
// locks on: the kernel then keeps them for this machine alone, and a station
// on another machine locks the same record unhindered. (smbnetfs, for one,
// sends no lock, no flush, and answers reads from its own cache.)
constexpr std::array<std::string_view, 10> kNetworkFuse = {
    "smbnetfs", "fusesmb", "sshfs",   "rclone", "gvfsd-fuse",
    "s3fs",     "davfs",   "gcsfuse", "goofys", "curlftpfs",
};

template <size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view known : names) {
    if (name == known) return true;
  }
  return false;
}

// The first of options that mount has, among its own and its file system's;
// empty when none.
template <size_t N>
std::string_view FirstOptionOf(const MountInfo& mount,
                               const std::array<std::string_view, N>& options) {
  for (std::string_view option : options) {
    if (HasOption(mount.super_options, option) || HasOption(mount.mount_options, option)) {
      return option;
    }
  }
  return {};
}

// cifs: nobrl takes byte-range locks on the client only.
constexpr std::array<std::string_view, 1> kSmbLocalLockOptions = {"nobrl"};
// nfs: nolock (no lock manager) and local_lock for fcntl locks keep them on
// the client; local_lock=flock concerns flock() alone.
constexpr std::array<std::string_view, 3> kNfsLocalLockOptions = {"nolock", "local_lock=posix",
                                                                  "local_lock=all"};

}  // namespace

bool ParseMountInfoLine(std::string_view line, MountInfo* mount) {
  size_t at = 0;
  if (!ParseNumber(NextField(line, &at), &mount->mount_id)) return false;
  if (!ParseNumber(NextField(line, &at), &mount->parent_id)) return false;
  const std::string_view device = NextField(line, &at);
  const size_t colon = device.find(':');
  uint64_t major = 0;
  uint64_t minor = 0;
  if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), &major) ||
      !ParseNumber(device.substr(colon + 1), &minor) || major > UINT32_MAX || minor > UINT32_MAX) {
    return false;
  }
  mount->major = static_cast<uint32_t>(major);
  mount->minor = static_cast<uint32_t>(minor);
  const std::string_view root = NextField(line, &at);
  const std::string_view mount_point = NextField(line, &at);
  mount->mount_options = std::string(NextField(line, &at));
  if (root.empty() || mount_point.empty()) return false;
  mount->root = Unescape(root);
  mount->mount_point = Unescape(mount_point);
  // Optional fields (shared:1, master:2, ...) up to the lone "-".
  while (true) {
    if (at > line.size()) return false;
    if (NextField(line, &at) == "-") break;
  }
  const std::string_view type = NextField(line, &at);
  if (type.empty() || at > line.size()) return false;
  mount->type = Unescape(type);
  mount->source = Unescape(NextField(line, &at));
  mount->super_options = Unescape(NextField(line, &at));
  return true;
}

std::vector<MountInfo> ParseMountInfo(std::string_view text) {
  std::vector<MountInfo> mounts;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    MountInfo mount;
    if (ParseMountInfoLine(text.substr(at, end - at), &mount)) mounts.push_back(std::move(mount));
    at = end + 1;
  }
  return mounts;
}

const MountInfo* FindMount(const std::vector<MountInfo>& mounts, uint64_t mount_id, uint32_t major,
                           uint32_t minor, std::string_view path) {
  if (mount_id != 0) {
    for (const MountInfo& mount : mounts) {
      if (mount.mount_id == mount_id) return &mount;
    }
  }
  const MountInfo* found = nullptr;
  for (const MountInfo& mount : mounts) {
    if (mount.major != major || mount.minor != minor || !LiesUnder(path, mount.mount_point)) {
      continue;
    }
    if (found == nullptr || mount.mount_point.size() >= found->mount_point.size()) found = &mount;
  }
  return found;
}

LockPlace PlaceOfLocksOn(const MountInfo& mount) {
  LockPlace place;
  place.file_system = mount.type;
  const std::string_view type = mount.type;
  const size_t dot = type.find('.');
  const std::string_view base = type.substr(0, dot);
  const std::string_view subtype = dot == std::string_view::npos ? "" : type.substr(dot + 1);
  if (base == "fuse") {
    if (IsOneOf(subtype, kNetworkFuse)) {
      place.reach = LockPlace::Reach::kThisMachine;
    } else if (IsOneOf(subtype, kPassThroughFuse) ||
               (subtype.empty() && NamedAfterADirectory(mount.source))) {
      place.reach = LockPlace::Reach::kThisMount;
    } else if (!IsOneOf(subtype, kLocalFuse)) {
      place.reach = LockPlace::Reach::kUnknown;
    }
    return place;
  }
  // fuseblk needs a block device of this machine: a disk of its own.
  if (base == "fuseblk") return place;
  if (type == kKernelOverlay) {
    place.reach = LockPlace::Reach::kThisMount;
    return place;
  }
  if (IsOneOf(type, kUnknownKernelClients)) {
    place.reach = LockPlace::Reach::kUnknown;
    return place;
  }
  std::string_view option;
  if (type == "cifs" || type == "smb3") option = FirstOptionOf(mount, kSmbLocalLockOptions);
  if (type == "nfs" || type == "nfs4") option = FirstOptionOf(mount, kNfsLocalLockOptions);
  if (!option.empty()) {
    place.reach = LockPlace::Reach::kThisMachine;
    place.option = std::string(option);
  }
  return place;
}

}  // namespace agenda
