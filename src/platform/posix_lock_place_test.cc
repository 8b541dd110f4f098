#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos_error.h"
#include "platform/mount_info.h"
#include "platform/posix_dos_services.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::ScopedChdir;
using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;

// Whether /proc/self/mountinfo lists the mount that path lies on. In a chroot
// whose root is no mount point of its own, the mounts the root lies in are
// out of its sight, and a file on them is on no listed mount.
bool MountTableListsTheMountOf(const std::string& path) {
  struct statx info = {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) != 0 ||
      (info.stx_mask & STATX_MNT_ID) == 0) {
    return true;  // no mount id to look for: the file's device finds a mount
  }
  for (const MountInfo& mount : ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"))) {
    if (mount.mount_id == info.stx_mnt_id) return true;
  }
  return false;
}

TEST(PosixLockPlaceTest, AFileOfThisMachineReachesEveryStation) {
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), "table");
  ScopedChdir in(dir.path());
  PosixDosServices dos;
  LockPlace place;
  place.reach = LockPlace::Reach::kUnknown;
  ASSERT_EQ(dos.PlaceOfLocks("AGENDAS.DBF", &place), 0);
  EXPECT_EQ(place.reach, LockPlace::Reach::kEveryStation);
  if (MountTableListsTheMountOf(dir.File("agendas.dbf"))) {
    EXPECT_FALSE(place.file_system.empty());
  } else {
    // Out of the table's sight, statfs decides, and names no disk.
    EXPECT_EQ(place.file_system, "");
  }
  EXPECT_EQ(place.option, "");

  EXPECT_EQ(dos.PlaceOfLocks("MISSING.DBF", &place), kDosFileNotFound);
  EXPECT_EQ(place.reach, LockPlace::Reach::kEveryStation);
}

// A mount of its own, under a name with a blank (escaped in the mount table)
// inside the temporary directory: the file is found on it, not on the file
// system around it.
TEST(PosixLockPlaceTest, FindsTheMountNestedWhereTheFileLies) {
  TempDir dir;
  const std::string mount_point = dir.File("a share");
  ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
  if (mount("agenda-test", mount_point.c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a ramfs here (not root, or no permission to mount)";
  }
  WriteWholeFile(mount_point + "/agendas.dbf", "table");
  LockPlace place;
  DosCode answer;
  {
    ScopedChdir in(mount_point);
    PosixDosServices dos;
    answer = dos.PlaceOfLocks("agendas.dbf", &place);
  }
  umount2(mount_point.c_str(), MNT_DETACH);
  ASSERT_EQ(answer, 0);
  EXPECT_EQ(place.file_system, "ramfs");
  EXPECT_EQ(place.reach, LockPlace::Reach::kEveryStation);
}

}  // namespace
}  // namespace agenda
