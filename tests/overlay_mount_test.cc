// The command on a real overlay: the kernel's overlay file system,
// fuse-overlayfs and bindfs, each mounted over a table that lies in the
// upper directory (bindfs passing that directory through). A lock taken
// through the overlay is kept on the overlay's own file: a station holding
// record 5 through the upper directory (as a Samba serving that directory
// would) is not seen by it, so a purge in the overlay would mark record 5
// under the station's edit. The purge is refused, the table untouched;
// AGENDA_PURGE_LOCAL_LOCKS=1 lets it go on, saying so. Each mount needs
// root (the kernel's) or FUSE (fuse-overlayfs, bindfs); a case that cannot
// mount is not tried, saying why, and the test skips when none can.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

const std::string kMark = "**********";
constexpr char kFuseOverlayfs[] = "/usr/bin/fuse-overlayfs";
constexpr char kBindfs[] = "/usr/bin/bindfs";

std::string Refused(const std::string& file_system) {
  return "AGENDAS.DBF lies on " + file_system +
         ", which keeps byte-range locks on the mount, not on the files under it: programs "
         "using the directories under it, on this machine or others, would not be kept out. Run "
         "agenda-purge in the directory the table really lies in, where the other programs "
         "reach it, not through this mount; if every program uses the table through this mount, "
         "set AGENDA_PURGE_LOCAL_LOCKS=1 to run it here. The table was not touched.";
}

// The kernel's overlay, fuse-overlayfs, and bindfs (a pass-through of one
// directory, here the upper one).
enum class Overlay { kKernel, kFuse, kBindfs };

// An overlay mounted on merged/ of a temporary directory, lower/ under
// upper/, with the table in upper/ before the mount (an overlay need not see
// what changes under it later); unmounted when it goes.
class OverlayMount {
 public:
  OverlayMount(Overlay kind, const std::string& table) : kind_(kind) {
    for (const char* sub : {"lower", "upper", "work", "merged"}) {
      if (mkdir(dir_.File(sub).c_str(), 0755) != 0) {
        why_not_ = std::string("mkdir: ") + std::strerror(errno);
        return;
      }
    }
    WriteWholeFile(UpperTable(), table);
    SetOldTimestamp(UpperTable());
    const std::string options = "lowerdir=" + dir_.File("lower") +
                                ",upperdir=" + dir_.File("upper") + ",workdir=" + dir_.File("work");
    if (kind == Overlay::kKernel) {
      if (mount("overlay", Merged().c_str(), "overlay", 0, options.c_str()) != 0) {
        why_not_ = std::string("cannot mount the kernel's overlay here (") + std::strerror(errno) +
                   "): not root, or no permission to mount";
        return;
      }
    } else {
      const bool bindfs = kind == Overlay::kBindfs;
      const char* program = bindfs ? kBindfs : kFuseOverlayfs;
      if (access(program, X_OK) != 0) {
        why_not_ = std::string(program) + " is missing: install the Debian package " +
                   (bindfs ? "bindfs" : "fuse-overlayfs");
        return;
      }
      const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
      if (fuse < 0) {
        why_not_ = "/dev/fuse cannot be opened: no FUSE here";
        return;
      }
      close(fuse);
      // It goes into the background once the mount stands.
      const pid_t pid = fork();
      if (pid == 0) {
        if (bindfs) {
          execl(program, program, Upper().c_str(), Merged().c_str(), static_cast<char*>(nullptr));
        } else {
          execl(program, program, "-o", options.c_str(), Merged().c_str(),
                static_cast<char*>(nullptr));
        }
        _exit(127);
      }
      int status = 0;
      if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
          WEXITSTATUS(status) != 0) {
        why_not_ = std::string(program) + " could not mount here";
        return;
      }
    }
    mounted_ = true;
  }
  ~OverlayMount() {
    if (mounted_) umount2(Merged().c_str(), MNT_DETACH);
  }
  OverlayMount(const OverlayMount&) = delete;
  OverlayMount& operator=(const OverlayMount&) = delete;

  // Empty once mounted; otherwise why not.
  const std::string& why_not() const { return why_not_; }
  std::string Upper() const { return dir_.File("upper"); }
  std::string UpperTable() const { return dir_.File("upper") + "/agendas.dbf"; }
  std::string Merged() const { return dir_.File("merged"); }
  // The overlay's name in the mount table, as the refusal names it.
  std::string FileSystem() const {
    switch (kind_) {
      case Overlay::kKernel:
        return "overlay";
      case Overlay::kFuse:
        return "fuse.fuse-overlayfs";
      case Overlay::kBindfs:
        break;
    }
    return "fuse";  // bindfs gives no subtype
  }

 private:
  Overlay kind_;
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

TEST(OverlayMountTest, APurgeInAnOverlayIsRefusedSinceItsLocksMissTheFilesUnderIt) {
  const TableBuilder table = TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}})
                                 .Record({kMark, "a"})
                                 .Record({"call", "b"})
                                 .Record({kMark, "c"})
                                 .Record({"meeting", "d"})
                                 .Record({kMark, "held by the station"});
  std::vector<std::string> skipped;
  for (Overlay kind : {Overlay::kKernel, Overlay::kFuse, Overlay::kBindfs}) {
    const std::string before = table.Build();
    OverlayMount overlay(kind, before);
    SCOPED_TRACE(overlay.FileSystem());
    if (!overlay.why_not().empty()) {
      skipped.push_back(overlay.why_not());
      continue;
    }
    const std::string upper_table = overlay.UpperTable();
    const DirectorySnapshot untouched = Snapshot(overlay.Upper());

    // The station edits record 5 through the upper directory, under its lock.
    HeldRecord station(upper_table, table, 5);
    ASSERT_TRUE(station.held());
    // The fault: the same record's lock, taken through the overlay, is
    // granted while the station holds it.
    const int through_overlay = open((overlay.Merged() + "/agendas.dbf").c_str(), O_RDWR);
    ASSERT_GE(through_overlay, 0);
    EXPECT_TRUE(LockBytes(through_overlay, RecordOffset(table, 5), table.record_length(), F_WRLCK))
        << "the overlay's lock met the station's: the mount passes locks through after all";
    close(through_overlay);

    // The purge is refused before it touches anything.
    CommandResult run = RunCommand(overlay.Merged(), {});
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{BannerLine(), Refused(overlay.FileSystem())}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Snapshot(overlay.Upper()), untouched);

    // The administrator's word lets it go on, saying so; and then it marks
    // record 5 under the station's edit, which is why it is refused.
    ASSERT_EQ(setenv("AGENDA_PURGE_LOCAL_LOCKS", "1", 1), 0);
    CommandResult allowed = RunCommand(overlay.Merged(), {});
    unsetenv("AGENDA_PURGE_LOCAL_LOCKS");
    ASSERT_GE(Lines(allowed.out).size(), 3u);
    EXPECT_EQ(Lines(allowed.out)[1],
              "AGENDA_PURGE_LOCAL_LOCKS=1: the run goes on although AGENDAS.DBF lies on " +
                  overlay.FileSystem() +
                  ", which keeps byte-range locks on the mount, not on the files under it; no "
                  "program may use the table but through this mount now.");
    EXPECT_EQ(Lines(allowed.out)[2], "3 records deleted.");
    EXPECT_EQ(allowed.status, 0);
    EXPECT_EQ(ReadWholeFile(upper_table), WithFlags(before, table, {1, 3, 5}));
    EXPECT_TRUE(station.Release());
  }
  if (skipped.size() == 3) GTEST_SKIP() << skipped[0] << "; " << skipped[1] << "; " << skipped[2];
  for (const std::string& why : skipped) std::printf("one overlay not tried: %s\n", why.c_str());
}

}  // namespace
}  // namespace agenda::testing
