#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/dos_error.h"
#include "platform/posix_dos_services.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ScopedChdir;
using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;

TEST(PosixLockPlaceTest, AFileOfThisMachineReachesEveryStation) {
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), "table");
  ScopedChdir in(dir.path());
  PosixDosServices dos;
  LockPlace place;
  place.reach = LockPlace::Reach::kUnknown;
  ASSERT_EQ(dos.PlaceOfLocks("AGENDAS.DBF", &place), 0);
  EXPECT_EQ(place.reach, LockPlace::Reach::kEveryStation);
  EXPECT_FALSE(place.file_system.empty());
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
