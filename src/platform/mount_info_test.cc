/*
 * Checks the path from mount table text to a decision about locks, with literal strings in place
 * of the running system's table, so the outcome does not depend on the machine. Two tests feed
 * single lines to the parser, one well formed and one broken in a different way per line. The
 * other two parse one shared table, look a file up in it by mount id or by device and path, and,
 * where a mount is found, ask where its locks are kept. Because the table is shared, a line added
 * to it can change which mount an existing row finds.
 */
#include "platform/mount_info.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace agenda {
namespace {

using Reach = LockPlace::Reach;

// The doubled backslashes are C++ escapes, so the parser sees \040 and the like. Its sum of octal
// digits gives 0*64 + 4*8 + 0 = 32, a blank, for \040; 9, a tab, for \011; and 64 + 3*8 + 4 = 92,
// a backslash, for \134.
TEST(MountInfoTest, ParsesEveryFieldAndUndoesTheEscapes) {
  MountInfo mount;
  ASSERT_TRUE(ParseMountInfoLine(
      "50 32 0:44 /a\\040b/c\\134d /mnt/smb\\040net\\011x rw,nosuid,nodev shared:7 master:2 - "
      "fuse.smbnetfs smb\\040netfs rw,user_id=0,group_id=0",
      &mount));
  EXPECT_EQ(mount.mount_id, 50u);
  EXPECT_EQ(mount.parent_id, 32u);
  EXPECT_EQ(mount.major, 0u);
  EXPECT_EQ(mount.minor, 44u);
  // The line is split at blanks first and the escapes are undone afterwards. In the other order
  // the blank in "/a b" would end the field early and shift the ones after it.
  EXPECT_EQ(mount.root, "/a b/c\\d");
  EXPECT_EQ(mount.mount_point, "/mnt/smb net\tx");
  EXPECT_EQ(mount.mount_options, "rw,nosuid,nodev");
  EXPECT_EQ(mount.type, "fuse.smbnetfs");
  EXPECT_EQ(mount.source, "smb netfs");
  EXPECT_EQ(mount.super_options, "rw,user_id=0,group_id=0");

  // No optional field at all, and a backslash that starts no escape.
  ASSERT_TRUE(ParseMountInfoLine("21 1 8:1 / /x\\y rw - ext4 /dev/sda1 rw", &mount));
  // In /x\y the backslash is at index 2 of 4 characters, too near the end for three digits to
  // follow, so it is copied as it stands. The object still holds the first line's values, which a
  // successful parse overwrites.
  EXPECT_EQ(mount.mount_point, "/x\\y");
  EXPECT_EQ(mount.type, "ext4");
}

// The fields are read in order, so a line fails at the first one that is missing or malformed. The
// minor number 99999999999 does parse as 64 bits and is refused only by the comparison with
// UINT32_MAX, before the narrowing cast could change it.
TEST(MountInfoTest, RefusesLinesWithoutTheFieldsOfAMount) {
  const char* const kBad[] = {
      "",
      "21 1 8:1 / / rw ext4 /dev/sda1 rw",  // no "-"
      "21 1 8:1 / / rw -",                  // nothing after it
      "21 1 8:1 / / rw - ext4",             // no source
      "x 1 8:1 / / rw - ext4 /dev/sda1 rw",
      "21 1 81 / / rw - ext4 /dev/sda1 rw",
      "21 1 8:x / / rw - ext4 /dev/sda1 rw",
      "21 1 8:99999999999 / / rw - ext4 /dev/sda1 rw",
      "21 1 8:1",
  };
  for (const char* line : kBad) {
    // A new object per line, since a refused line may already have filled in some fields: "21 1 81
    // ..." sets both ids before its device is rejected.
    MountInfo mount;
    EXPECT_FALSE(ParseMountInfoLine(line, &mount)) << line;
  }
}

// A machine's mount table: its own disk, a file server's shares mounted in
// several ways, FUSE file systems of both kinds, a mount nested in another
// and a bind mount of part of a FUSE client's tree.
constexpr char kTable[] =
    "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "22 21 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "30 21 0:30 / /srv/share rw,relatime shared:20 - cifs //fs/agendas rw,vers=3.1.1,nobrl\n"
    "31 30 0:31 / /srv/share/local rw shared:21 - tmpfs tmpfs rw\n"
    "32 21 0:32 / /mnt/cifs rw - cifs //fs/nobrl rw,vers=3.1.1,cache=strict\n"
    "33 21 0:33 / /mnt/smb3 rw - smb3 //fs/agendas rw,nobrl\n"
    "34 21 0:34 / /mnt/nfs-posix rw - nfs fs:/agendas rw,vers=3,local_lock=posix\n"
    "35 21 0:35 / /mnt/nfs-all rw - nfs fs:/agendas rw,vers=3,nolock,local_lock=all\n"
    "36 21 0:36 / /mnt/nfs-flock rw - nfs fs:/agendas rw,vers=3,local_lock=flock\n"
    "37 21 0:37 / /mnt/nfs4 rw - nfs4 fs:/agendas rw,vers=4.2,local_lock=none\n"
    "38 21 0:38 / /mnt/nfs-by-mount rw,nolock - nfs fs:/agendas rw,vers=3\n"
    "50 21 0:44 / /mnt/smb\\040net rw,nosuid,nodev - fuse.smbnetfs smbnetfs rw,user_id=0\n"
    "51 21 0:44 /127.0.0.1/agendas /home/ann/tables rw - fuse.smbnetfs smbnetfs rw,user_id=0\n"
    "52 21 0:45 / /mnt/ssh rw - fuse.sshfs ann@fs:/srv rw,user_id=0\n"
    "53 21 0:46 / /mnt/cloud rw - fuse.rclone fs: rw,user_id=0\n"
    "54 21 0:47 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000\n"
    "55 21 8:17 / /media/usb rw - fuseblk /dev/sdb1 rw,user_id=0,allow_other\n"
    "56 21 0:48 / /media/stick rw - fuse.exfat /dev/sdc1 rw\n"
    "57 21 0:49 / /media/win rw - fuse.ntfs-3g /dev/sdd1 rw\n"
    "58 21 0:50 / /var/lib/containers/merged rw - fuse.fuse-overlayfs fuse-overlayfs rw\n"
    "59 21 0:51 / /mnt/odd rw - fuse.oddfs oddfs rw\n"
    "60 21 0:52 / /mnt/bare rw - fuse bare rw\n"
    "61 21 0:53 / /mnt/again rw - tmpfs first rw\n"
    "62 21 0:53 / /mnt/again rw - tmpfs second rw\n"
    "63 21 0:54 / /var/lib/docker/overlay2/x/merged rw,relatime - overlay overlay "
    "rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
    "64 21 0:55 / /srv/view rw - fuse.bindfs /srv/agendas rw,user_id=0\n"
    "67 21 0:58 / /srv/view2 rw,nosuid,nodev,relatime - fuse /srv/agendas "
    "rw,user_id=0,group_id=0,default_permissions,allow_other\n"
    "68 21 0:59 / /mnt/dev-named rw - fuse /dev/sde1 rw\n"
    "65 21 0:56 / /mnt/host rw - virtiofs agendas rw\n"
    "66 21 0:57 / /mnt/9p rw - 9p agendas rw,trans=virtio\n";

// One lookup and the answer expected for it. The device and path matter only when mount_id is 0 or
// not in the table; a listed id decides alone.
struct Case {
  const char* what;
  uint64_t mount_id;  // 0: found by device and path
  uint32_t major;
  uint32_t minor;
  const char* path;
  const char* source;  // of the mount found
  Reach reach;
  // The mount option that decided the reach, or "" when the type, subtype or source did, or when
  // nothing limits the locks. With several present, the order of the searched list counts, not the
  // mount's: "nolock,local_lock=all" gives nolock.
  const char* option;
};

// Rows with id 0 exercise the fallback. For device 0:53 two mounts share /mnt/again; their mount
// points are equally long and the comparison is >=, so the later one, "second", wins. Id 999 is
// not listed, so that row also falls back, to device 0:45.
TEST(MountInfoTest, FindsTheMountAndDecidesWhereItsLocksAreKept) {
  const Case kCases[] = {
      {"own disk", 21, 8, 1, "/srv/agendas/agendas.dbf", "/dev/sda1", Reach::kEveryStation, ""},
      {"own disk by device", 0, 8, 1, "/srv/agendas/agendas.dbf", "/dev/sda1", Reach::kEveryStation,
       ""},
      {"cifs with nobrl", 30, 0, 30, "/srv/share/agendas.dbf", "//fs/agendas", Reach::kThisMachine,
       "nobrl"},
      {"nested under the cifs mount", 0, 0, 31, "/srv/share/local/agendas.dbf", "tmpfs",
       Reach::kEveryStation, ""},
      {"cifs by device below the nested mount's name", 0, 0, 30, "/srv/share/localx/agendas.dbf",
       "//fs/agendas", Reach::kThisMachine, "nobrl"},
      {"cifs sending locks (nobrl only in its source)", 32, 0, 32, "/mnt/cifs/agendas.dbf",
       "//fs/nobrl", Reach::kEveryStation, ""},
      {"smb3 with nobrl", 33, 0, 33, "/mnt/smb3/agendas.dbf", "//fs/agendas", Reach::kThisMachine,
       "nobrl"},
      {"nfs local_lock=posix", 34, 0, 34, "/mnt/nfs-posix/a.dbf", "fs:/agendas",
       Reach::kThisMachine, "local_lock=posix"},
      {"nfs nolock", 35, 0, 35, "/mnt/nfs-all/a.dbf", "fs:/agendas", Reach::kThisMachine, "nolock"},
      {"nfs local_lock=flock", 36, 0, 36, "/mnt/nfs-flock/a.dbf", "fs:/agendas",
       Reach::kEveryStation, ""},
      {"nfs4", 37, 0, 37, "/mnt/nfs4/a.dbf", "fs:/agendas", Reach::kEveryStation, ""},
      {"nfs nolock among the mount's options", 38, 0, 38, "/mnt/nfs-by-mount/a.dbf", "fs:/agendas",
       Reach::kThisMachine, "nolock"},
      {"smbnetfs, a blank in the mount point", 0, 0, 44, "/mnt/smb net/127.0.0.1/agendas/a.dbf",
       "smbnetfs", Reach::kThisMachine, ""},
      {"bind mount of smbnetfs by id", 51, 0, 44, "/home/ann/tables/agendas.dbf", "smbnetfs",
       Reach::kThisMachine, ""},
      {"bind mount of smbnetfs by device", 0, 0, 44, "/home/ann/tables/agendas.dbf", "smbnetfs",
       Reach::kThisMachine, ""},
      {"sshfs", 52, 0, 45, "/mnt/ssh/a.dbf", "ann@fs:/srv", Reach::kThisMachine, ""},
      {"rclone", 53, 0, 46, "/mnt/cloud/a.dbf", "fs:", Reach::kThisMachine, ""},
      {"gvfs", 54, 0, 47, "/run/user/1000/gvfs/smb-share:server=fs,share=agendas/a.dbf",
       "gvfsd-fuse", Reach::kThisMachine, ""},
      {"fuseblk", 55, 8, 17, "/media/usb/a.dbf", "/dev/sdb1", Reach::kEveryStation, ""},
      {"exfat", 56, 0, 48, "/media/stick/a.dbf", "/dev/sdc1", Reach::kEveryStation, ""},
      {"ntfs-3g", 57, 0, 49, "/media/win/a.dbf", "/dev/sdd1", Reach::kEveryStation, ""},
      {"fuse-overlayfs", 58, 0, 50, "/var/lib/containers/merged/a.dbf", "fuse-overlayfs",
       Reach::kThisMount, ""},
      {"kernel overlay", 63, 0, 54, "/var/lib/docker/overlay2/x/merged/a.dbf", "overlay",
       Reach::kThisMount, ""},
      {"bindfs with a subtype", 64, 0, 55, "/srv/view/a.dbf", "/srv/agendas", Reach::kThisMount,
       ""},
      {"bindfs as it mounts: no subtype, the directory its source", 67, 0, 58, "/srv/view2/a.dbf",
       "/srv/agendas", Reach::kThisMount, ""},
      {"FUSE without a subtype, named after a device", 68, 0, 59, "/mnt/dev-named/a.dbf",
       "/dev/sde1", Reach::kUnknown, ""},
      {"virtiofs", 65, 0, 56, "/mnt/host/a.dbf", "agendas", Reach::kUnknown, ""},
      {"9p", 66, 0, 57, "/mnt/9p/a.dbf", "agendas", Reach::kUnknown, ""},
      {"unknown FUSE subtype", 59, 0, 51, "/mnt/odd/a.dbf", "oddfs", Reach::kUnknown, ""},
      {"FUSE without a subtype", 60, 0, 52, "/mnt/bare/a.dbf", "bare", Reach::kUnknown, ""},
      {"the later of two mounts on one place", 0, 0, 53, "/mnt/again/a.dbf", "second",
       Reach::kEveryStation, ""},
      {"a mount id not listed: by device", 999, 0, 45, "/mnt/ssh/a.dbf", "ann@fs:/srv",
       Reach::kThisMachine, ""},
  };
  // FindMount returns a pointer into this vector, so it has to outlive the loop and stay unchanged
  // during it.
  const std::vector<MountInfo> mounts = ParseMountInfo(kTable);
  // ParseMountInfo drops a line it cannot parse without a word. The count makes a mistyped table
  // line fail here rather than as a puzzling lookup further down; adjust it when adding or
  // removing a line.
  ASSERT_EQ(mounts.size(), 30u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const MountInfo* mount = FindMount(mounts, c.mount_id, c.major, c.minor, c.path);
    // Fatal, because the next lines dereference the pointer. It ends the whole test, so the rows
    // after a failed lookup are not tried.
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(mount->source, c.source);
    const LockPlace place = PlaceOfLocksOn(*mount);
    // For ext4, tmpfs and fuseblk the function returns without setting reach, so those rows also
    // hold LockPlace's initial value to kEveryStation.
    EXPECT_EQ(place.reach, c.reach);
    // The full type is reported, "fuse.sshfs" for instance, although the decision itself looks at
    // the part after the dot.
    EXPECT_EQ(place.file_system, mount->type);
    EXPECT_EQ(place.option, c.option);
  }
}

// With id 0 a mount must match in both device and path; either one alone yields nullptr.
TEST(MountInfoTest, FindsNoMountForADeviceOrPathNotInTheTable) {
  const std::vector<MountInfo> mounts = ParseMountInfo(kTable);
  // The root mount covers this path, but its device is 8:1, not 9:9.
  EXPECT_EQ(FindMount(mounts, 0, 9, 9, "/srv/a.dbf"), nullptr);
  // The smbnetfs device, but a path under neither of its mount points.
  EXPECT_EQ(FindMount(mounts, 0, 0, 44, "/mnt/smb/a.dbf"), nullptr);
  // Here the device does match the root mount. A mount point of "/" still accepts only paths that
  // begin with a slash, so a relative path finds nothing.
  EXPECT_EQ(FindMount(mounts, 0, 8, 1, "relative/a.dbf"), nullptr);
}

}  // namespace
}  // namespace agenda
