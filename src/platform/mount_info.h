#ifndef AGENDA_PLATFORM_MOUNT_INFO_H_
#define AGENDA_PLATFORM_MOUNT_INFO_H_

// The mount table of Linux as /proc/self/mountinfo gives it, and what a
// mount's file system means for the byte-range locks taken on its files.
// Pure: the services read the table and ask the file; this only decides.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lock_place.h"

namespace agenda {

// One line of /proc/self/mountinfo. The paths and the source have their
// escapes (\040 for a blank, \011, \012, \134) undone.
struct MountInfo {
  uint64_t mount_id = 0;   // statx's stx_mnt_id of every file on the mount
  uint64_t parent_id = 0;  // the mount it lies on
  uint32_t major = 0;      // the device of the files on it (st_dev)
  uint32_t minor = 0;
  std::string root;           // the directory of the file system mounted here
  std::string mount_point;    // where, as this process sees it
  std::string mount_options;  // of this mount: "rw,nosuid,relatime"
  std::string type;           // "ext4", "cifs", "fuse.smbnetfs", "fuseblk"
  std::string source;         // "/dev/sda1", "//server/share", "smbnetfs"
  std::string super_options;  // of the file system: "rw,nobrl", "local_lock=posix"
};

// Reads one line (without its line break) into *mount. False, with *mount
// unspecified, for a line that does not have the fields of one.
bool ParseMountInfoLine(std::string_view line, MountInfo* mount);

// Every line of text that parses, in their order.
std::vector<MountInfo> ParseMountInfo(std::string_view text);

// The mount a file lies on, among mounts in the order of the table. With a
// mount_id other than 0, the mount of that id. Without one, or when it is
// not listed: of the mounts of device major:minor, the one whose mount point
// is the longest that path (absolute, with no symbolic link in it) lies
// under, the last listed when two are equal, since a later mount hides an
// earlier one on the same place. nullptr when none fits. The pointer is
// into mounts.
const MountInfo* FindMount(const std::vector<MountInfo>& mounts, uint64_t mount_id, uint32_t major,
                           uint32_t minor, std::string_view path);

// Where the locks of a file on mount are kept, decided from its type, its
// FUSE subtype and its options:
// - a FUSE network client (smbnetfs, sshfs, rclone, gvfsd-fuse, ...) keeps
//   them on this machine: it sends none to the server;
// - a pass-through of other directories (the kernel's overlay,
//   fuse-overlayfs, bindfs: a FUSE mount without a subtype whose source is
//   a directory's absolute path) keeps them on the mount: programs using
//   the directories under it never meet them;
// - a FUSE file system of this machine's own disks (ntfs-3g, exfat, any
//   fuseblk, ...) keeps them in this kernel, which every program reaching
//   the file shares; any other FUSE subtype is unknown, and so are virtiofs
//   and 9p, whose locks may or may not reach the host;
// - cifs or smb3 with nobrl, nfs with nolock or local_lock=posix or all keep
//   them on this machine;
// - every other file system (a disk, a kernel SMB or NFS mount sending
//   locks) reaches every station.
LockPlace PlaceOfLocksOn(const MountInfo& mount);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_MOUNT_INFO_H_
