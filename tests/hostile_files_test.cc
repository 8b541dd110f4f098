// The command where its table's names lead to something other than a plain
// file nobody else holds: a FIFO, a file another program holds a lease on;
// a table whose header promises records past the bytes an offset reaches;
// and what a preview leaves of the timestamps. The built executable, run in
// temporary directories.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

const std::string kMark = "**********";
const std::string kCountMany = "These records will be removed with the next pack operation.";

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

// A table with memo fields: it opens agendas.dbt too.
TableBuilder MemoTable() {
  return TableBuilder({{"KIND", 'C', 10}, {"NOTE", 'M', 10}, {"SUBJECT", 'C', 12}})
      .Version(0x83)
      .Record({kMark, "          ", "one"})
      .Record({"call", "          ", "two"});
}

// A FIFO where the table or its memo file should be: opened for reading, it
// would wait for a writer for ever. Run and preview refuse it at once, as
// they refuse any file that is not a plain file, and nothing is written.
TEST(HostileFilesTest, FifoForTheTableOrItsMemoFileIsRefusedAtOnce) {
  struct Case {
    std::string name;
    std::string fifo;
    bool memo_table;  // agendas.dbf is MemoTable(), else there is none
    std::vector<std::string> out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"the table", "agendas.dbf", false, {BannerLine(), "AGENDAS.DBF not found."}, ""},
      {"the memo file",
       "agendas.dbt",
       true,
       {BannerLine()},
       Report("File Access Denied", 5, "DBFInitAllocDBT") + "\n"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-n"}}) {
      SCOPED_TRACE(c.name + (args.empty() ? ", run" : ", preview"));
      TempDir dir;
      const std::string table = MemoTable().Build();
      if (c.memo_table) WriteWholeFile(dir.File("agendas.dbf"), table);
      ASSERT_EQ(mkfifo(dir.File(c.fifo).c_str(), 0666), 0);
      const auto started = std::chrono::steady_clock::now();

      // A hang is killed after a minute, failing the test.
      CommandResult result = RunCommand(dir.path(), args, StandardInput::kOpenPipe);

      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
      EXPECT_EQ(Lines(result.out), c.out);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.status, 1);
      struct stat st;
      ASSERT_EQ(lstat(dir.File(c.fifo).c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      if (c.memo_table) {
        EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), table);
      }
    }
  }
}

// A lease another program holds on the table (as Samba takes for a
// client's oplock with kernel oplocks on): the run's open waits while the
// kernel asks the holder to let go, goes on once it has, and Ctrl-C ends
// that wait as it ends every other.
class LeaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteWholeFile(dir_.File("agendas.dbf"), table_.Build());
    // The holder is told of the break by SIGIO, whose default ends a process.
    previous_sigio_ = signal(SIGIO, SIG_IGN);
    holder_ = open(dir_.File("agendas.dbf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder_, 0);
    ASSERT_EQ(fcntl(holder_, F_SETLEASE, F_RDLCK), 0) << "leases refused here";
  }
  void TearDown() override {
    if (holder_ >= 0) close(holder_);
    signal(SIGIO, previous_sigio_);
  }

  // Starts the run and returns once its open has begun to break the lease.
  void StartAndWaitForTheBreak() {
    command_ = StartCommand(dir_.path(), {}, StandardInput::kDevNull);
    ASSERT_TRUE(WaitUntil([&] { return fcntl(holder_, F_GETLEASE) == F_UNLCK; }))
        << "the run never asked for the lease";
  }

  TempDir dir_;
  TableBuilder table_ =
      AgendaTable().Record({kMark, "a"}).Record({"call", "b"}).Record({kMark, "c"});
  int holder_ = -1;
  sighandler_t previous_sigio_ = SIG_DFL;
  StartedCommand command_;
};

TEST_F(LeaseTest, RunWaitsForTheLeaseAndGoesOnOnceItIsGivenUp) {
  StartAndWaitForTheBreak();
  ASSERT_EQ(fcntl(holder_, F_SETLEASE, F_UNLCK), 0);

  CommandResult result = FinishCommand(command_);

  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "2 records deleted.", kCountMany}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), WithFlags(table_.Build(), table_, {1, 3}));
}

TEST_F(LeaseTest, CtrlCEndsTheWaitForTheLease) {
  StartAndWaitForTheBreak();
  ASSERT_EQ(kill(command_.pid, SIGINT), 0);

  CommandResult result = FinishCommand(command_);

  EXPECT_EQ(Lines(result.out), (std::vector<std::string>{BannerLine(), "^C"}));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), table_.Build());
}

// A header of 2^31-1 records of 4,096 bytes over a sparse file that holds
// them up to 4 GiB. The walk does every record it can reach: the two whose
// bytes lie over the lock map (7FFF0001h to 7FFF0065h, which no record lock
// may cover) are each left, and those behind them are reached again; the
// first record that reaches 4 GiB ends the walk, and every record from it on
// is one range in the closing line, instead of one failed read after another
// for two thousand million records. On tmpfs, where reading a hole costs
// next to nothing, when the system has one.
TEST(HostileFilesTest, WalkEndsAtTheFirstRecordNoOffsetReaches) {
  constexpr int32_t kCount = std::numeric_limits<int32_t>::max();
  constexpr uint32_t kLength = 4096;
  const TableBuilder table =
      AgendaTable().RecordLength(kLength).HeaderRecordCount(kCount).NoEndMark();
  const uint32_t header = table.header_length();
  const auto offset = [&](int32_t n) { return header + uint64_t(n - 1) * kLength; };
  const int32_t last_before_map = static_cast<int32_t>((0x7FFF0001u - header) / kLength);
  const int32_t last_below_4g = static_cast<int32_t>(((uint64_t{1} << 32) - header) / kLength);
  ASSERT_EQ(last_before_map, 524271);
  ASSERT_EQ(last_below_4g, 1048575);
  // /dev/shm may be missing, or read-only in a container: then $TMPDIR.
  struct stat shm = {};
  const bool on_tmpfs =
      stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK | X_OK) == 0;
  TempDir dir = on_tmpfs ? TempDir("/dev/shm") : TempDir();
  const std::string path = dir.File("agendas.dbf");
  WriteWholeFile(path, table.Build());
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string marked = " " + kMark + "subject";
  const std::vector<int32_t> marks = {1, 2, last_before_map, last_before_map + 3, last_below_4g};
  for (int32_t n : marks) {
    ASSERT_EQ(pwrite(fd, marked.data(), marked.size(), static_cast<off_t>(offset(n))),
              static_cast<ssize_t>(marked.size()));
  }
  // The file holds the first record that reaches 4 GiB whole.
  const uint64_t size = offset(last_below_4g + 2);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  const auto started = std::chrono::steady_clock::now();

  CommandResult result = RunCommand(dir.path(), {});

  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
  const std::string out_of_range = " not read (Record number out of range)";
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{BannerLine(), "5 records deleted.", kCountMany,
                                      "Not done: record " + std::to_string(last_before_map + 1) +
                                          out_of_range + "; record " +
                                          std::to_string(last_before_map + 2) + out_of_range +
                                          "; records " + std::to_string(last_below_4g + 1) +
                                          " to " + std::to_string(kCount) + out_of_range + "."}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  struct stat st = {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
  for (int32_t n : {1, 2, last_before_map, last_before_map + 1, last_before_map + 3, last_below_4g,
                    last_below_4g + 1}) {
    char flag = 'x';
    ASSERT_EQ(pread(fd, &flag, 1, static_cast<off_t>(offset(n))), 1);
    const bool is_mark = std::find(marks.begin(), marks.end(), n) != marks.end();
    EXPECT_EQ(flag, is_mark ? '*' : '\0') << n;
  }
  // Off tmpfs the walk filled the page cache with the holes: given back.
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

struct Times {
  timespec access;
  timespec modification;
  timespec change;
};

Times TimesOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_atim, st.st_mtim, st.st_ctim};
}

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// An access time older than the modification time is the one a relatime
// mount updates at the next read. The preview reads the table and the memo
// file with O_NOATIME, so every timestamp of both stays. Another user may
// not ask for that: the preview then reads as any reader does, and only the
// access time may move.
TEST(HostileFilesTest, PreviewKeepsEveryTimestampOfTheTableAndItsMemoFile) {
  for (const bool as_nobody : {false, true}) {
    SCOPED_TRACE(as_nobody ? "another user's files" : "the user's own files");
    if (as_nobody && geteuid() != 0) {
      std::printf("skipped: needs root, to run the command as another user\n");
      continue;
    }
    TempDir dir;
    const std::string files[] = {dir.File("agendas.dbf"), dir.File("agendas.dbt")};
    WriteWholeFile(files[0], MemoTable().Build());
    WriteWholeFile(files[1], MemoFileBytes(1));
    const timespec times[2] = {{978307200, 0}, {1009843200, 0}};  // 2001, 2002
    for (const std::string& file : files) {
      ASSERT_EQ(chmod(file.c_str(), 0644), 0);
      ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    Launch launch;
    TempDir bin_dir;
    if (as_nobody) {
      ASSERT_TRUE(LaunchAsNobody(bin_dir, dir.path(), &launch));
    }
    const Times before[2] = {TimesOf(files[0]), TimesOf(files[1])};

    CommandResult result = RunCommand(dir.path(), {"-n"}, launch);

    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{BannerLine(), "1   **********            one",
                                        "1 records would be deleted; none was marked."}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(files[i]);
      const Times after = TimesOf(files[i]);
      if (!as_nobody) {
        EXPECT_TRUE(Same(after.access, before[i].access));
      }
      EXPECT_TRUE(Same(after.modification, before[i].modification));
      EXPECT_TRUE(Same(after.change, before[i].change));
    }
  }
}

}  // namespace
}  // namespace agenda::testing
