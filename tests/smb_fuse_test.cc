// The purge on a Linux client that reaches the table through a FUSE SMB
// client: Debian's smbnetfs mounts the share of a real smbd of the test's
// own, and the built command runs in the mounted share. smbnetfs sends no
// byte-range lock to the server, so a purge there would keep no station out:
// it is refused, the table untouched; a preview goes on saying so; and with
// the administrator's AGENDA_PURGE_LOCAL_LOCKS=1 the purge goes on, saying
// so. smbnetfs reaches servers on port 445 only, so the test's smbd serves
// on 127.0.0.1:445, in a network namespace of the test's own where it may
// make one; the test skips, saying why, where it may not and that port is
// taken, or where smbnetfs, FUSE or samba is missing.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/smb_server.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

constexpr int kSmbPort = 445;
constexpr char kSmbnetfs[] = "/usr/bin/smbnetfs";
constexpr char kFusermount[] = "/usr/bin/fusermount";
const std::string kMark = "**********";

const std::string kRefused =
    "AGENDAS.DBF lies on fuse.smbnetfs, which keeps byte-range locks on this machine: stations "
    "on other machines would not be kept out. Run agenda-purge on the server that holds the "
    "table, or reach the table through a kernel SMB or NFS mount that sends byte-range locks. "
    "The table was not touched.";
const std::string kGoesOn =
    "AGENDA_PURGE_LOCAL_LOCKS=1: the run goes on although AGENDAS.DBF lies on fuse.smbnetfs, "
    "which keeps byte-range locks on this machine; no station on another machine may use the "
    "table now.";
const std::string kPreviewNote =
    "AGENDAS.DBF lies on fuse.smbnetfs, which keeps byte-range locks on this machine: this "
    "preview keeps no station on another machine out, and lists records as it reads them, "
    "whatever such a station is changing.";

// True when 127.0.0.1:port can be bound, so that nothing else serves it.
// As smbd binds it: connections of a server that ended moments ago, still
// in TIME_WAIT, do not count (SO_REUSEADDR), a socket listening there does.
bool PortFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int reuse = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    close(fd);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// Moves this test process into a network namespace of its own, its loopback
// up, so that port 445 there is free whatever serves it on this machine
// (Debian's own smbd, which installing samba starts where a service manager
// runs, or another test run at the same time). False where that is not
// allowed (no root); the test then needs the machine's port 445 free.
bool EnterOwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
  loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
  close(fd);
  return up;
}

// Why the test cannot run here, or "" when it can.
std::string Unavailable() {
  if (access(kSmbnetfs, X_OK) != 0 || access(kFusermount, X_OK) != 0) {
    return "smbnetfs or fusermount is missing: install the Debian packages smbnetfs and fuse3";
  }
  if (std::string why = SmbServer::Unavailable(); !why.empty()) return why;
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return "/dev/fuse cannot be opened: no FUSE here";
  close(fuse);
  if (!EnterOwnNetwork() && !PortFree(kSmbPort)) {
    return "port 445 of 127.0.0.1 is taken (another smbd?), and smbnetfs reaches no other port";
  }
  return "";
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The share mounted with smbnetfs, as a user of a Linux client would, under
// a HOME of its own that holds its configuration; unmounted when the object
// goes, whatever the test did.
class SmbnetfsMount {
 public:
  bool Mount(const SmbServer& server, std::string* error) {
    const std::string smb = home_.File(".smb");
    mkdir(smb.c_str(), 0700);
    mkdir(mount_point().c_str(), 0755);
    const std::string conf = smb + "/smbnetfs.conf";
    WriteWholeFile(conf, "auth \"" + server.user() + "\" \"" + server.password() + "\"\n");
    chmod(conf.c_str(), 0600);
    WriteWholeFile(smb + "/smb.conf", "[global]\nclient min protocol = SMB2_10\n");
    const std::string command = "HOME=" + Quoted(home_.path()) + " " + kSmbnetfs + " " +
                                Quoted(mount_point()) + " -o config=" + Quoted(conf) + " >" +
                                Quoted(home_.File("smbnetfs.log")) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
      *error = "smbnetfs did not mount: " + ReadWholeFile(home_.File("smbnetfs.log"));
      return false;
    }
    mounted_ = true;
    // smbnetfs finds the host and its share on first use.
    struct stat st;
    if (!WaitUntil([&] { return stat(share_dir().c_str(), &st) == 0; })) {
      *error = "the share did not show under the smbnetfs mount";
      return false;
    }
    return true;
  }
  ~SmbnetfsMount() {
    if (!mounted_) return;
    const std::string command =
        std::string(kFusermount) + " -u " + Quoted(mount_point()) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return;
    // Busy: detach it now, so that no mount outlives the test unsaid.
    const std::string lazy = std::string(kFusermount) + " -u -z " + Quoted(mount_point());
    if (std::system(lazy.c_str()) != 0) {
      std::fprintf(stderr, "smbnetfs stays mounted on %s\n", mount_point().c_str());
    }
  }

  std::string mount_point() const { return home_.File("smb"); }
  std::string share_dir() const {
    return mount_point() + "/127.0.0.1/" + std::string(SmbServer::kShare);
  }

 private:
  TempDir home_;
  bool mounted_ = false;
};

TEST(SmbFuseTest, APurgeThroughSmbnetfsIsRefusedUnlessTheAdministratorSaysSo) {
  if (const std::string why = Unavailable(); !why.empty()) GTEST_SKIP() << why;
  SmbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error, kSmbPort)) << error;
  const TableBuilder table = TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}})
                                 .Record({"call", "one"})
                                 .Record({kMark, "two"})
                                 .Record({"meeting", "three"})
                                 .Record({kMark, "four"});
  const std::string on_server = server.share_dir() + "/agendas.dbf";
  table.WriteTo(on_server);
  const std::string before = ReadWholeFile(on_server);
  SmbnetfsMount mount;
  ASSERT_TRUE(mount.Mount(server, &error)) << error;
  ASSERT_EQ(ReadWholeFile(mount.share_dir() + "/agendas.dbf"), before);

  {
    SCOPED_TRACE("the purge");
    const CommandResult run = RunCommand(mount.share_dir(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{BannerLine(), kRefused}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadWholeFile(on_server), before);
  }
  {
    SCOPED_TRACE("the preview");
    const CommandResult preview = RunCommand(mount.share_dir(), {"--dry-run"});
    EXPECT_EQ(preview.status, 0);
    const std::vector<std::string> lines = Lines(preview.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], kPreviewNote);
    EXPECT_EQ(lines[4], "2 records would be deleted; none was marked.");
    EXPECT_EQ(ReadWholeFile(on_server), before);
  }
  {
    SCOPED_TRACE("the administrator's word");
    Launch launch;
    launch.in_child = [] { return setenv("AGENDA_PURGE_LOCAL_LOCKS", "1", 1) == 0; };
    const CommandResult run = RunCommand(mount.share_dir(), {}, launch);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  BannerLine(), kGoesOn, "2 records deleted.",
                                  "These records will be removed with the next pack operation."}));
    const std::string marked = WithFlags(before, table, {2, 4});
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(on_server) == marked; }));
  }
}

// The table on this machine's disk, its memo file a symbolic link into the
// smbnetfs mount: the memo file's locks would stay here as well, so a purge
// is refused naming it, the table untouched; a preview says so and lists. A
// table that declares no memos never opens the memo file, and is purged.
TEST(SmbFuseTest, AMemoFileLinkedOntoSmbnetfsIsRefusedForATableWithMemos) {
  if (const std::string why = Unavailable(); !why.empty()) GTEST_SKIP() << why;
  SmbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error, kSmbPort)) << error;
  WriteWholeFile(server.share_dir() + "/agendas.dbt", MemoFileBytes(1));
  SmbnetfsMount mount;
  ASSERT_TRUE(mount.Mount(server, &error)) << error;
  TempDir local;
  ASSERT_EQ(
      symlink((mount.share_dir() + "/agendas.dbt").c_str(), local.File("agendas.dbt").c_str()), 0);
  const auto table = [](uint8_t version) {
    return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}})
        .Version(version)
        .Record({"call", "one"})
        .Record({kMark, "two"});
  };
  const std::string memo_refused =
      "AGENDAS.DBT lies on fuse.smbnetfs, which keeps byte-range locks on this machine: stations "
      "on other machines would not be kept out. Run agenda-purge on the server that holds the "
      "table, or reach the table through a kernel SMB or NFS mount that sends byte-range locks. "
      "The table was not touched.";
  {
    SCOPED_TRACE("a table with memos");
    table(0x83).WriteTo(local.File("agendas.dbf"));
    const std::string before = ReadWholeFile(local.File("agendas.dbf"));
    const CommandResult run = RunCommand(local.path(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{BannerLine(), memo_refused}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadWholeFile(local.File("agendas.dbf")), before);

    const CommandResult preview = RunCommand(local.path(), {"-n"});
    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(Lines(preview.out),
              (std::vector<std::string>{
                  BannerLine(),
                  "AGENDAS.DBT lies on fuse.smbnetfs, which keeps byte-range locks on this "
                  "machine: this preview keeps no station on another machine out, and lists "
                  "records as it reads them, whatever such a station is changing.",
                  "2   " + kMark + " two", "1 records would be deleted; none was marked."}));
    EXPECT_EQ(ReadWholeFile(local.File("agendas.dbf")), before);
  }
  {
    SCOPED_TRACE("a table without memos");
    const TableBuilder plain = table(0x03);
    plain.WriteTo(local.File("agendas.dbf"));
    const CommandResult run = RunCommand(local.path(), {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  BannerLine(), "1 records deleted.",
                                  "This record will be removed with the next pack operation."}));
    EXPECT_EQ(ReadWholeFile(local.File("agendas.dbf")), WithFlags(plain.Build(), plain, {2}));
  }
}

}  // namespace
}  // namespace agenda::testing
