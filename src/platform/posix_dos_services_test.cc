#include "platform/posix_dos_services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/break_policy.h"
#include "platform/dos_error.h"
#include "screen/break.h"
#include "tests/doubles/forked_child.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ForkedChild;
using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::TempDir;
using ::agenda::testing::WaitForLockWaiter;
using ::agenda::testing::WriteWholeFile;

constexpr uint8_t kMode = kOpenReadWriteDenyNone;

// Reads the whole file through an open handle, from position 0.
std::string ReadAll(DosServices& dos, DosHandle handle) {
  char buffer[512];
  uint32_t done = 0;
  EXPECT_EQ(dos.Seek(handle, 0), 0);
  EXPECT_EQ(dos.Read(handle, buffer, sizeof buffer, &done), 0);
  return std::string(buffer, done);
}

class PosixDosServicesTest : public ::testing::Test {
 protected:
  // The DOS name of a file in the temporary directory, written the DOS way.
  std::string DosName(const std::string& name) const {
    std::string dos_name = dir_.File(name);
    for (char& c : dos_name) {
      if (c == '/') c = '\\';
    }
    return "C:" + dos_name;
  }

  DosHandle OpenOk(const std::string& name, uint8_t mode = kMode) {
    DosHandle handle = kInvalidHandle;
    EXPECT_EQ(dos_.Open(name, mode, &handle), 0) << name;
    return handle;
  }

  TempDir dir_;
  PosixDosServices dos_;
};

TEST_F(PosixDosServicesTest, UpperCaseNameFindsLowerCaseFile) {
  WriteWholeFile(dir_.File("agendas.dbf"), "lower");
  DosHandle handle = OpenOk(DosName("AGENDAS.DBF"));
  EXPECT_EQ(ReadAll(dos_, handle), "lower");
  EXPECT_EQ(dos_.Close(handle), 0);
}

// Case variants of one name are one DOS name: every spelling of it is
// refused, exact ones too, by each call that takes a name, and NameClashes
// names all of them. Nothing is guessed, nothing opened.
TEST_F(PosixDosServicesTest, NameOfSeveralCaseVariantsIsRefusedAndNamed) {
  WriteWholeFile(dir_.File("AGENDAS.DBF"), "upper");
  WriteWholeFile(dir_.File("agendas.dbf"), "lower");
  WriteWholeFile(dir_.File("Agendas.dbf"), "mixed");
  ASSERT_EQ(mkdir(dir_.File("Sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir_.File("SUB").c_str(), 0755), 0);
  WriteWholeFile(dir_.File("Sub/x.dbf"), "x");
  const std::vector<std::string> tables = {dir_.File("AGENDAS.DBF"), dir_.File("Agendas.dbf"),
                                           dir_.File("agendas.dbf")};
  const std::vector<std::string> subs = {dir_.File("SUB"), dir_.File("Sub")};
  struct Case {
    std::string name;
    std::vector<std::string> clashes;
  } cases[] = {{DosName("agendas.dbf"), tables},
               {DosName("AGENDAS.DBF"), tables},
               {DosName("Agendas.dbf"), tables},
               {DosName("aGENDAS.DBF"), tables},
               // A directory part with two spellings: its first clash stops it.
               {DosName("sub\\x.dbf"), subs},
               {DosName("Sub\\x.dbf"), subs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosHandle handle = kInvalidHandle;
    EXPECT_EQ(dos_.Open(c.name, kMode, &handle), kDosAccessDenied);
    EXPECT_EQ(handle, kInvalidHandle);
    uint16_t attributes = 0;
    EXPECT_EQ(dos_.GetAttributes(c.name, &attributes), kDosAccessDenied);
    EXPECT_EQ(dos_.SetAttributes(c.name, kAttributeShareable), kDosAccessDenied);
    EXPECT_EQ(dos_.NameClashes(c.name), c.clashes);
  }
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), "lower");
  EXPECT_TRUE(dos_.NameClashes(DosName("other.dbf")).empty());
}

// A name's identities are those of the files it leads to now: one through
// any spelling, each case variant where it clashes, none where it names
// nothing. A handle keeps the identity of the file it opened, so a file
// renamed over, or removed, no longer matches the name.
TEST_F(PosixDosServicesTest, IdentitiesTellWhetherANameStillLeadsToTheOpenFile) {
  WriteWholeFile(dir_.File("agendas.dbf"), "table");
  WriteWholeFile(dir_.File("other.dbf"), "other");
  const DosHandle handle = OpenOk(DosName("AGENDAS.DBF"));
  FileIdentity open;
  ASSERT_EQ(dos_.HandleIdentity(handle, &open), 0);
  const auto identities = [&](const std::string& name) {
    std::vector<FileIdentity> found = {FileIdentity{}};
    EXPECT_EQ(dos_.NameIdentities(DosName(name), &found), 0) << name;
    return found;
  };
  EXPECT_EQ(identities("agendas.dbf"), std::vector<FileIdentity>{open});
  EXPECT_EQ(identities("Agendas.DBF"), std::vector<FileIdentity>{open});
  const std::vector<FileIdentity> other = identities("other.dbf");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_NE(other.front(), open);
  EXPECT_TRUE(identities("missing.dbf").empty());
  EXPECT_TRUE(identities("missing\\agendas.dbf").empty());

  WriteWholeFile(dir_.File("AGENDAS.DBF"), "a case variant");
  const std::vector<FileIdentity> both = identities("agendas.dbf");
  EXPECT_EQ(both.size(), 2u);
  EXPECT_NE(std::find(both.begin(), both.end(), open), both.end());
  ASSERT_EQ(unlink(dir_.File("AGENDAS.DBF").c_str()), 0);

  ASSERT_EQ(rename(dir_.File("other.dbf").c_str(), dir_.File("agendas.dbf").c_str()), 0);
  EXPECT_EQ(identities("agendas.dbf"), other);
  FileIdentity still;
  ASSERT_EQ(dos_.HandleIdentity(handle, &still), 0);
  EXPECT_EQ(still, open);
  ASSERT_EQ(unlink(dir_.File("agendas.dbf").c_str()), 0);
  EXPECT_TRUE(identities("agendas.dbf").empty());
  EXPECT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(dos_.HandleIdentity(handle, &still), kDosInvalidHandle);
}

// A directory that may be searched but not listed: each usual spelling is
// found by its name, two of them clash, and a name in no usual spelling is
// not there to a DOS program. Runs as nobody in a child when the test runs
// as root (root lists any directory).
TEST_F(PosixDosServicesTest, DirectoryThatCannotBeListedIsAskedByName) {
  struct Case {
    std::vector<std::string> files;  // what the directory holds
    std::string name;                // what is opened
    std::string opened;              // the file that opens; empty: 2
    size_t clashes;
  } cases[] = {{{"agendas.dbf"}, "AGENDAS.DBF", "agendas.dbf", 0},
               {{"agendas.dbf"}, "agendas.dbf", "agendas.dbf", 0},
               {{"AGENDAS.DBF"}, "agendas.dbf", "AGENDAS.DBF", 0},
               {{"Agendas.Dbf"}, "Agendas.Dbf", "Agendas.Dbf", 0},
               {{"Agendas.Dbf"}, "AGENDAS.DBF", "", 0},
               {{"agendas.dbf", "AGENDAS.DBF"}, "AGENDAS.DBF", "", 2},
               {{"agendas.dbf", "AGENDAS.DBF"}, "agendas.dbf", "", 2}};
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a child as another user";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " among " + ::testing::PrintToString(c.files));
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    for (const std::string& file : c.files) {
      WriteWholeFile(dir.File(file), file);
      ASSERT_EQ(chmod(dir.File(file).c_str(), 0666), 0);
    }
    ForkedChild child([&](ForkedChild&) {
      if (geteuid() == 0 && setuid(65534) != 0) return 90;
      if (geteuid() == 0) return 91;
      PosixDosServices dos;
      std::string name = dir.path() + "/" + c.name;
      if (dos.NameClashes(name).size() != c.clashes) return 92;
      DosHandle handle = kInvalidHandle;
      DosCode code = dos.Open(name, kMode, &handle);
      const DosCode refusal = c.clashes > 0 ? kDosAccessDenied : kDosFileNotFound;
      if (c.opened.empty()) return code == refusal ? 0 : 93;
      if (code != 0) return 94;
      return ReadAll(dos, handle) == c.opened ? 0 : 95;
    });
    EXPECT_EQ(child.Wait(), 0);
  }
}

TEST_F(PosixDosServicesTest, MapsDosNamesToLinuxPaths) {
  ASSERT_EQ(mkdir(dir_.File("Data").c_str(), 0755), 0);
  WriteWholeFile(dir_.File("Data/agendas.dbt"), "memo");
  const std::string root = dir_.path();
  struct Case {
    std::string dos_name;
    std::string path;
  } cases[] = {
      {DosName("DATA\\AGENDAS.DBT"), root + "/Data/agendas.dbt"},
      {DosName("data\\AgEnDaS.dBt"), root + "/Data/agendas.dbt"},
      {"c:" + root + "/DATA/agendas.dbt", root + "/Data/agendas.dbt"},
      // A component that is not there stays as given.
      {DosName("DATA\\MISSING.DBF"), root + "/Data/MISSING.DBF"},
      {DosName("NODIR\\X.DBF"), root + "/NODIR/X.DBF"},
      // The name ends at its first zero character, as a DOS name does.
      {DosName(std::string("DATA\\AGENDAS.DBT\0XYZ", 20)), root + "/Data/agendas.dbt"},
      {"C:", "/"},
      {"C:\\", "/"},
      {"relative\\name.dbf", "relative/name.dbf"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PosixPathFromDosName(c.dos_name), c.path) << c.dos_name;
  }
}

TEST_F(PosixDosServicesTest, OpenFailuresAnswerDosCodes) {
  WriteWholeFile(dir_.File("readonly.dbf"), "x");
  ASSERT_EQ(chmod(dir_.File("readonly.dbf").c_str(), 0444), 0);
  WriteWholeFile(dir_.File("plain.dbf"), "x");
  ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0666), 0);
  struct Case {
    std::string name;
    uint8_t mode;
    DosCode code;
  } cases[] = {
      {DosName("missing.dbf"), kMode, 2},
      {DosName("nodir\\agendas.dbf"), kMode, 3},
      {DosName("plain.dbf\\agendas.dbf"), kMode, 3},  // through a file
      {DosName("sub"), kMode, 5},
      {DosName("sub"), 0x40, 5},  // a directory does not open for reading either
      {DosName("fifo"), kMode, 5},
      {DosName("fifo"), 0x40, 5},  // at once: no wait for a writer that never comes
      // Read-only for everyone, refused even though this may run as root.
      {DosName("readonly.dbf"), kMode, 5},
      {DosName("readonly.dbf"), 0x41, 5},
      {DosName("plain.dbf"), 0x43, 12},  // no access code 3
      {DosName("plain.dbf"), 0x72, 12},  // no sharing mode 7
      {DosName("plain.dbf"), 0x4A, 12},  // reserved bit 3
  };
  for (const Case& c : cases) {
    DosHandle handle = 1234;
    EXPECT_EQ(dos_.Open(c.name, c.mode, &handle), c.code) << c.name << " mode " << int{c.mode};
    EXPECT_EQ(handle, 1234) << c.name;
  }
  // Reading a read-only file is allowed.
  DosHandle handle = OpenOk(DosName("readonly.dbf"), 0x40);
  EXPECT_EQ(ReadAll(dos_, handle), "x");
  EXPECT_EQ(dos_.Close(handle), 0);
}

TEST_F(PosixDosServicesTest, TooManyOpenFilesAnswers4) {
  WriteWholeFile(dir_.File("agendas.dbf"), "x");
  const std::string name = DosName("agendas.dbf");
  ForkedChild child([&](ForkedChild&) {
    PosixDosServices dos;
    DosHandle first;
    if (dos.Open(name, kMode, &first) != 0) return 10;
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(first) + 4;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 11;
    DosCode code = 0;
    DosHandle handle;
    for (int i = 0; i < 16 && code == 0; ++i) code = dos.Open(name, kMode, &handle);
    if (code != 4) return 20 + code;
    DosHandle duplicate;
    if (dos.Duplicate(first, &duplicate) != 4) return 12;
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(PosixDosServicesTest, ReadsAndWritesAtTheHandlesPosition) {
  WriteWholeFile(dir_.File("agendas.dbf"), "0123456789");
  DosHandle handle = OpenOk(DosName("agendas.dbf"));
  char buffer[16] = {};
  uint32_t done = 99;
  EXPECT_EQ(dos_.Seek(handle, 3), 0);
  EXPECT_EQ(dos_.Read(handle, buffer, 4, &done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  uint32_t position = 0;
  EXPECT_EQ(dos_.GetPosition(handle, &position), 0);
  EXPECT_EQ(position, 7u);
  // A read past the end is short, not an error.
  EXPECT_EQ(dos_.Read(handle, buffer, 16, &done), 0);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(dos_.Read(handle, buffer, 16, &done), 0);
  EXPECT_EQ(done, 0u);
  // A write continues at the position and extends the file.
  EXPECT_EQ(dos_.Write(handle, "ab", 2, &done), 0);
  EXPECT_EQ(done, 2u);
  // A write of nothing does not cut the file, as DOS's would.
  EXPECT_EQ(dos_.Seek(handle, 1), 0);
  EXPECT_EQ(dos_.Write(handle, "", 0, &done), 0);
  EXPECT_EQ(done, 0u);
  // Far beyond the end: the gap reads as zero bytes.
  EXPECT_EQ(dos_.Seek(handle, 14), 0);
  EXPECT_EQ(dos_.Write(handle, "z", 1, &done), 0);
  EXPECT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), std::string("0123456789ab\0\0z", 15));
}

TEST_F(PosixDosServicesTest, UnknownHandlesAnswer6) {
  WriteWholeFile(dir_.File("agendas.dbf"), "x");
  DosHandle closed = OpenOk(DosName("agendas.dbf"));
  ASSERT_EQ(dos_.Close(closed), 0);
  char buffer[4];
  uint32_t value = 0;
  DosHandle duplicate;
  // Standard output was not opened here and must never be closed through it.
  for (DosHandle handle : {closed, DosHandle{1}, DosHandle{0xFFFE}, kInvalidHandle}) {
    EXPECT_EQ(dos_.Close(handle), 6);
    EXPECT_EQ(dos_.Read(handle, buffer, 4, &value), 6);
    EXPECT_EQ(dos_.Write(handle, buffer, 4, &value), 6);
    EXPECT_EQ(dos_.Seek(handle, 0), 6);
    EXPECT_EQ(dos_.GetPosition(handle, &value), 6);
    EXPECT_EQ(dos_.Duplicate(handle, &duplicate), 6);
    EXPECT_EQ(dos_.LockRegion(handle, 0, 1), 6);
    EXPECT_EQ(dos_.UnlockRegion(handle, 0, 1), 6);
    EXPECT_EQ(dos_.LockRegionWait(handle, 0, 1, {}), 6);
  }
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
}

TEST_F(PosixDosServicesTest, AttributesComeFromPermissionsAndAreNeverSet) {
  WriteWholeFile(dir_.File("plain.dbf"), "x");
  WriteWholeFile(dir_.File("readonly.dbf"), "x");
  ASSERT_EQ(chmod(dir_.File("readonly.dbf").c_str(), 0444), 0);
  WriteWholeFile(dir_.File("group.dbf"), "x");
  ASSERT_EQ(chmod(dir_.File("group.dbf").c_str(), 0464), 0);
  ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
  struct Case {
    const char* name;
    DosCode code;
    uint16_t attributes;
  } cases[] = {{"PLAIN.DBF", 0, 0}, {"readonly.dbf", 0, 0x01}, {"group.dbf", 0, 0},
               {"SUB", 0, 0x10},    {"missing.dbf", 2, 0},     {"nodir\\x.dbf", 3, 0}};
  for (const Case& c : cases) {
    uint16_t attributes = 0xFFFF;
    EXPECT_EQ(dos_.GetAttributes(DosName(c.name), &attributes), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(attributes, c.attributes) << c.name;
    }
    EXPECT_EQ(dos_.SetAttributes(DosName(c.name), kAttributeShareable), c.code) << c.name;
  }
  // Setting the read-only bit, or clearing it, leaves the permissions alone.
  EXPECT_EQ(dos_.SetAttributes(DosName("plain.dbf"), kAttributeReadOnly | 0x80), 0);
  EXPECT_EQ(dos_.SetAttributes(DosName("readonly.dbf"), 0x80), 0);
  struct stat st;
  ASSERT_EQ(stat(dir_.File("plain.dbf").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  ASSERT_EQ(stat(dir_.File("readonly.dbf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(PosixDosServicesTest, DuplicateKeepsThePositionAndItsCloseKeepsTheFile) {
  WriteWholeFile(dir_.File("agendas.dbf"), "0123456789");
  DosHandle handle = OpenOk(DosName("agendas.dbf"));
  ASSERT_EQ(dos_.Seek(handle, 6), 0);
  DosHandle duplicate = kInvalidHandle;
  ASSERT_EQ(dos_.Duplicate(handle, &duplicate), 0);
  EXPECT_NE(duplicate, handle);
  uint32_t position = 0;
  EXPECT_EQ(dos_.GetPosition(duplicate, &position), 0);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(fcntl(duplicate, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(dos_.Close(duplicate), 0);
  char buffer[4];
  uint32_t done = 0;
  EXPECT_EQ(dos_.Read(handle, buffer, 4, &done), 0);
  EXPECT_EQ(std::string(buffer, done), "6789");
  EXPECT_EQ(dos_.Close(handle), 0);
}

class PosixLockTest : public PosixDosServicesTest {
 protected:
  void SetUp() override {
    WriteWholeFile(dir_.File("agendas.dbf"), std::string(200, 'r'));
    name_ = DosName("AGENDAS.DBF");
    first_ = OpenOk(name_);
    second_ = OpenOk(name_);
  }
  void TearDown() override {
    EXPECT_EQ(dos_.Close(first_), 0);
    EXPECT_EQ(dos_.Close(second_), 0);
  }

  std::string name_;
  DosHandle first_ = kInvalidHandle;
  DosHandle second_ = kInvalidHandle;
};

TEST_F(PosixLockTest, SecondHandleOfTheSameProcessGets33) {
  ASSERT_EQ(dos_.LockRegion(first_, 4, 4), 0);
  struct Case {
    uint32_t offset;
    uint32_t length;
    DosCode code;
  } cases[] = {{4, 4, 33}, {7, 10, 33}, {0, 5, 33}, {0, 4, 0}, {8, 4, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(dos_.LockRegion(second_, c.offset, c.length), c.code) << c.offset << "+" << c.length;
    if (c.code == 0) {
      EXPECT_EQ(dos_.UnlockRegion(second_, c.offset, c.length), 0);
    }
  }
  // The holder may lock its own range again; the other handle may not wait
  // for it here, but may lock it once it is free.
  EXPECT_EQ(dos_.LockRegion(first_, 4, 4), 0);
  ASSERT_EQ(dos_.UnlockRegion(first_, 4, 4), 0);
  EXPECT_EQ(dos_.LockRegion(second_, 4, 4), 0);
  EXPECT_EQ(dos_.LockRegion(first_, 4, 4), 33);
  EXPECT_EQ(dos_.UnlockRegion(second_, 4, 4), 0);
}

// A handle opened for reading only locks too (Linux gives it read locks):
// it conflicts with any writer's lock, in either order, and only two readers
// may hold the same bytes at once. Its duplicate locks as it does.
TEST_F(PosixDosServicesTest, ReadOnlyHandleLocksAgainstWritersButNotOtherReaders) {
  WriteWholeFile(dir_.File("agendas.dbf"), std::string(200, 'r'));
  const std::string name = DosName("AGENDAS.DBF");
  constexpr uint8_t kReadOnly = kOpenReadDenyNone;
  struct Case {
    uint8_t holder;
    uint8_t other;
    DosCode code;
  } cases[] = {{kReadOnly, kMode, 33}, {kMode, kReadOnly, 33}, {kReadOnly, kReadOnly, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.holder} << " then " << int{c.other});
    const DosHandle holder = OpenOk(name, c.holder);
    const DosHandle other = OpenOk(name, c.other);
    DosHandle duplicate = kInvalidHandle;
    ASSERT_EQ(dos_.Duplicate(holder, &duplicate), 0);
    ASSERT_EQ(dos_.LockRegion(duplicate, 0x7FFF0001u, 1), 0);
    ASSERT_EQ(dos_.LockRegionWait(holder, 36, 100, {}), 0);
    EXPECT_EQ(dos_.LockRegion(other, 0x7FFF0001u, 1), c.code);
    EXPECT_EQ(dos_.LockRegion(other, 100, 1), c.code);
    EXPECT_EQ(dos_.LockRegion(other, 136, 1), 0);
    ASSERT_EQ(dos_.UnlockRegion(holder, 36, 100), 0);
    EXPECT_EQ(dos_.LockRegionWait(other, 36, 100, {}), 0);
    EXPECT_EQ(dos_.Close(duplicate), 0);
    EXPECT_EQ(dos_.Close(other), 0);
    EXPECT_EQ(dos_.Close(holder), 0);
  }
}

// The services with the three calls ReadUnderLock stands for, made one by
// one as every service without a way of its own makes them.
class ThreeCallServices : public PosixDosServices {
 public:
  bool ReadUnderLock(DosHandle handle, uint32_t offset, uint32_t length, void* buffer,
                     const LockWaitSubject& subject, LockedRead* steps) override {
    // The interface's own three calls, past the parent's single look-up.
    return DosServices::ReadUnderLock(  // NOLINT(bugprone-parent-virtual-call)
        handle, offset, length, buffer, subject, steps);
  }
};

// What each step answered, whichever way ReadUnderLock answered: a true
// answer stands for three answers of 0 and every byte read.
DosServices::LockedRead Steps(DosServices& dos, DosHandle handle, uint32_t offset, uint32_t length,
                              void* buffer) {
  DosServices::LockedRead steps;
  steps.lock = 99;  // must be overwritten, or be a true answer's
  if (dos.ReadUnderLock(handle, offset, length, buffer, {}, &steps)) {
    EXPECT_EQ(steps.lock, 99) << "a true answer leaves the steps alone";
    steps = {};
    steps.done = length;
  }
  return steps;
}

TEST_F(PosixDosServicesTest, ReadUnderLockAnswersWhatItsThreeCallsAnswer) {
  std::string content;
  for (int i = 0; i < 200; ++i) content.push_back(static_cast<char>('a' + i % 26));
  WriteWholeFile(dir_.File("agendas.dbf"), content);
  const std::string name = DosName("AGENDAS.DBF");
  struct Case {
    uint8_t mode;
    uint32_t offset;
    uint32_t length;
    bool open;
  } cases[] = {
      {kMode, 36, 100, true},              // a whole record
      {kMode, 150, 100, true},             // cut short by the end of the file
      {kMode, 300, 10, true},              // wholly beyond it
      {kMode, 36, 0, true},                // no bytes
      {kOpenReadDenyNone, 36, 100, true},  // read locks
      {kMode, 36, 100, false},             // a handle not open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << int{c.mode} << " " << c.offset << "+" << c.length << (c.open ? "" : " closed"));
    PosixDosServices fused;
    ThreeCallServices plain;
    DosServices* both[] = {&fused, &plain};
    DosServices::LockedRead answers[2];
    std::string bytes[2];
    uint32_t positions[2] = {};
    for (int i = 0; i < 2; ++i) {
      DosServices& dos = *both[i];
      DosHandle handle = 77;
      if (c.open) {
        ASSERT_EQ(dos.Open(name, c.mode, &handle), 0);
      }
      DosHandle other = kInvalidHandle;
      ASSERT_EQ(dos.Open(name, kMode, &other), 0);
      char buffer[128];
      std::memset(buffer, '-', sizeof buffer);
      answers[i] = Steps(dos, handle, c.offset, c.length, buffer);
      bytes[i] = std::string(buffer, sizeof buffer);
      if (c.open) {
        EXPECT_EQ(dos.GetPosition(handle, &positions[i]), 0);
      }
      // Nothing of the range stays locked.
      if (c.length > 0) {
        EXPECT_EQ(dos.LockRegion(other, c.offset, c.length), 0);
        EXPECT_EQ(dos.UnlockRegion(other, c.offset, c.length), 0);
      }
      EXPECT_EQ(dos.Close(other), 0);
      if (c.open) {
        EXPECT_EQ(dos.Close(handle), 0);
      }
    }
    EXPECT_EQ(answers[0].lock, answers[1].lock);
    EXPECT_EQ(answers[0].read, answers[1].read);
    EXPECT_EQ(answers[0].unlock, answers[1].unlock);
    EXPECT_EQ(answers[0].done, answers[1].done);
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(positions[0], positions[1]);
    // And what they answer is a read of the file's bytes.
    const size_t held = c.offset < content.size() ? content.size() - c.offset : 0;
    EXPECT_EQ(answers[0].done, c.open ? std::min<size_t>(held, c.length) : 0u);
    EXPECT_EQ(bytes[0].substr(0, answers[0].done),
              content.substr(std::min<size_t>(c.offset, content.size()), answers[0].done));
    EXPECT_EQ(answers[0].lock, c.open ? 0 : kDosInvalidHandle);
  }
}

TEST_F(PosixLockTest, ClosingAnyOtherDescriptorKeepsTheLock) {
  ASSERT_EQ(dos_.LockRegion(first_, 100, 1), 0);
  // The commit's duplicate, and an existence test's open and close.
  DosHandle duplicate;
  ASSERT_EQ(dos_.Duplicate(first_, &duplicate), 0);
  ASSERT_EQ(dos_.Close(duplicate), 0);
  DosHandle probe = OpenOk(name_);
  ASSERT_EQ(dos_.Close(probe), 0);
  EXPECT_EQ(dos_.LockRegion(second_, 100, 1), 33);
  // Another process sees it too.
  ForkedChild child([&](ForkedChild&) {
    PosixDosServices dos;
    DosHandle handle;
    if (dos.Open(name_, kMode, &handle) != 0) return 10;
    return static_cast<int>(dos.LockRegion(handle, 100, 1));
  });
  EXPECT_EQ(child.Wait(), 33);
}

// Why the layer does not use classic fcntl locks: the same sequence drops
// them. This pins down the kernel behaviour the layer is built around.
TEST_F(PosixLockTest, ClassicLocksWouldBeLostByTheCommitsClose) {
  const std::string path = dir_.File("agendas.dbf");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 100;
  lock.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
  close(dup(fd));  // what a commit does after every write
  ForkedChild child([&](ForkedChild&) {
    PosixDosServices dos;
    DosHandle handle;
    if (dos.Open(name_, kMode, &handle) != 0) return 10;
    return static_cast<int>(dos.LockRegion(handle, 100, 1));
  });
  EXPECT_EQ(child.Wait(), 0) << "the classic lock survived the close";
  close(fd);
}

TEST_F(PosixLockTest, RangesFarBeyondTheEndOfTheFileLockAndUnlock) {
  for (uint32_t n : {0u, 1u, 2u, 50u, 99u, 100u, 0xFFFEu}) {
    const uint32_t offset = 0x7FFF0001u + n;
    ASSERT_EQ(dos_.LockRegion(first_, offset, 1), 0) << n;
    EXPECT_EQ(dos_.LockRegion(second_, offset, 1), 33) << n;
    EXPECT_EQ(dos_.LockRegion(second_, offset + 1, 1), 0) << n;
    EXPECT_EQ(dos_.UnlockRegion(first_, offset, 1), 0) << n;
    EXPECT_EQ(dos_.LockRegion(second_, offset, 1), 0) << n;
    EXPECT_EQ(dos_.UnlockRegion(second_, offset, 2), 0) << n;
  }
  // The memo file's lock of 7FFF0000h bytes from 0, and the very last byte.
  EXPECT_EQ(dos_.LockRegion(first_, 0, 0x7FFF0000u), 0);
  EXPECT_EQ(dos_.LockRegion(second_, 0x7FFEFFFFu, 1), 33);
  EXPECT_EQ(dos_.LockRegion(second_, 0x7FFF0000u, 1), 0);
  EXPECT_EQ(dos_.LockRegion(first_, 0xFFFFFFFEu, 1), 0);
  EXPECT_EQ(dos_.LockRegion(second_, 0xFFFFFFFEu, 1), 33);
}

TEST_F(PosixLockTest, ALockOfNoBytesLocksNothing) {
  EXPECT_EQ(dos_.LockRegion(first_, 10, 0), 0);
  EXPECT_EQ(dos_.LockRegionWait(first_, 0, 0, {}), 0);
  // Had it become "to the end of the file", these would conflict.
  EXPECT_EQ(dos_.LockRegion(second_, 10, 1), 0);
  EXPECT_EQ(dos_.LockRegion(second_, 0xFFFFFFF0u, 0x0Fu), 0);
  // An unlock of no bytes releases nothing either.
  EXPECT_EQ(dos_.UnlockRegion(second_, 0, 0), 0);
  EXPECT_EQ(dos_.LockRegion(first_, 10, 1), 33);
}

TEST_F(PosixLockTest, AForkedStationsLockIsSeenAndWaitEndsWhenItIsReleased) {
  const std::string path = dir_.File("agendas.dbf");
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    DosHandle handle;
    if (dos.Open(name_, kMode, &handle) != 0) return 10;
    if (dos.LockRegion(handle, 36, 100) != 0) return 11;  // a record
    if (dos.LockRegion(handle, 4, 4) != 0) return 12;     // the record count
    self.Send('L');
    if (self.Receive() != 'U') return 13;
    WaitForLockWaiter(path);
    if (dos.UnlockRegion(handle, 36, 100) != 0) return 14;
    // Hold the record count until the parent has checked it.
    if (self.Receive() != 'E') return 15;
    return 0;
  });
  ASSERT_EQ(station.Receive(), 'L');
  EXPECT_EQ(dos_.LockRegion(first_, 36, 100), 33);
  EXPECT_EQ(dos_.LockRegion(first_, 135, 1), 33);
  EXPECT_EQ(dos_.LockRegion(first_, 4, 1), 33);
  station.Send('U');
  EXPECT_EQ(dos_.LockRegionWait(first_, 36, 100, {}), 0);
  // The station still lives and holds its other lock: the wait ended on the
  // release, not on the station's end.
  EXPECT_EQ(dos_.LockRegion(first_, 4, 4), 33);
  station.Send('E');
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(dos_.LockRegion(first_, 4, 4), 0);
}

// Notes what it is told; on the first WaitBegan it may tell the station
// holding the range to let go, so that the wait it was told of can end.
class NotingObserver : public LockWaitObserver {
 public:
  explicit NotingObserver(std::function<void()> on_began) : on_began_(std::move(on_began)) {}
  void WaitBegan(const LockWaitSubject& subject) override {
    told.push_back("began " + std::to_string(static_cast<int>(subject.kind)) + " " +
                   std::to_string(subject.record));
    if (on_began_) on_began_();
  }
  void WaitEnded() override { told.push_back("ended"); }
  std::vector<std::string> told;

 private:
  std::function<void()> on_began_;
};

// A station holding bytes 36 to 135 (record 1) lets go when it is told to,
// or as soon as it sees the wait begin in the kernel; the observer hears of
// a wait only when it outlasts the delay, and then of its end. The timer is
// off again afterwards, and the lock is held.
TEST_F(PosixLockTest, WaitObserverIsToldOfAWaitThatOutlastsTheDelayAndOfItsEnd) {
  enum class Station { kNone, kLetsGoWhenTold, kLetsGoWhenTheWaitBegins };
  struct WaitCase {
    const char* name;
    Station station;
    std::chrono::milliseconds delay;
    bool bad_handle;
    DosCode code;
    std::vector<std::string> told;
  };
  const LockWaitSubject record{LockWaitSubject::Kind::kRecord, 1};
  const std::string began = "began " + std::to_string(static_cast<int>(record.kind)) + " 1";
  const std::vector<WaitCase> cases = {
      {"free range", Station::kNone, std::chrono::milliseconds(1), false, 0, {}},
      {"held past the delay",
       Station::kLetsGoWhenTold,
       std::chrono::milliseconds(20),
       false,
       0,
       {began, "ended"}},
      {"released before the delay",
       Station::kLetsGoWhenTheWaitBegins,
       std::chrono::hours(1),
       false,
       0,
       {}},
      {"no such handle", Station::kNone, std::chrono::milliseconds(1), true, kDosInvalidHandle, {}},
  };
  const std::string path = dir_.File("agendas.dbf");
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ForkedChild> station;
    if (c.station != Station::kNone) {
      const bool when_told = c.station == Station::kLetsGoWhenTold;
      station = std::make_unique<ForkedChild>([&, when_told](ForkedChild& self) {
        PosixDosServices dos;
        DosHandle handle;
        if (dos.Open(name_, kMode, &handle) != 0) return 10;
        if (dos.LockRegion(handle, 36, 100) != 0) return 11;
        self.Send('L');
        if (when_told) {
          if (self.Receive() != 'G') return 12;
        } else {
          WaitForLockWaiter(path);
        }
        return dos.UnlockRegion(handle, 36, 100) == 0 ? 0 : 13;
      });
      ASSERT_EQ(station->Receive(), 'L');
    }
    NotingObserver observer([&] {
      if (station != nullptr) station->Send('G');
    });
    dos_.SetLockWaitObserver(&observer,
                             std::chrono::duration_cast<std::chrono::milliseconds>(c.delay));
    const DosHandle handle = c.bad_handle ? DosHandle{999} : first_;
    EXPECT_EQ(dos_.LockRegionWait(handle, 36, 100, record), c.code);
    dos_.SetLockWaitObserver(nullptr, std::chrono::milliseconds(1000));
    EXPECT_EQ(observer.told, c.told);
    struct itimerval timer = {};
    ASSERT_EQ(getitimer(ITIMER_REAL, &timer), 0);
    EXPECT_EQ(timer.it_value.tv_sec, 0);
    EXPECT_EQ(timer.it_value.tv_usec, 0);
    if (station != nullptr) {
      EXPECT_EQ(station->Wait(), 0);
    }
    if (c.code == 0) {
      EXPECT_EQ(dos_.LockRegion(second_, 36, 1), 33);
      EXPECT_EQ(dos_.UnlockRegion(first_, 36, 100), 0);
    }
  }
}

// Two services objects with observers, each waiting in a thread of its own
// on a range a station holds: each wait has its timer, so the short delay is
// kept while the long one runs, and neither wait is disturbed by the
// other's timer. (With one timer for the process, the second wait's arming
// would put off the first's notice to its own delay.)
TEST_F(PosixLockTest, WaitsOfTwoServicesObjectsKeepTheirOwnTimers) {
  using std::chrono::milliseconds;
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    DosHandle handle;
    if (dos.Open(name_, kMode, &handle) != 0) return 10;
    if (dos.LockRegion(handle, 36, 100) != 0) return 11;
    if (dos.LockRegion(handle, 200, 10) != 0) return 12;
    self.Send('L');
    if (self.Receive() != 'G') return 13;
    if (dos.UnlockRegion(handle, 36, 100) != 0) return 14;
    if (self.Receive() != 'G') return 15;
    return dos.UnlockRegion(handle, 200, 10) == 0 ? 0 : 16;
  });
  ASSERT_EQ(station.Receive(), 'L');
  PosixDosServices long_dos;
  DosHandle long_handle = kInvalidHandle;
  ASSERT_EQ(long_dos.Open(name_, kMode, &long_handle), 0);
  NotingObserver long_observer(nullptr);
  long_dos.SetLockWaitObserver(&long_observer, milliseconds(60000));
  std::atomic<bool> long_done{false};
  std::thread long_wait([&] {
    EXPECT_EQ(long_dos.LockRegionWait(long_handle, 200, 10, {}), 0);
    long_done = true;
  });
  // The long wait is in the kernel, its timer set for a minute.
  WaitForLockWaiter(dir_.File("agendas.dbf"));

  std::atomic<bool> told{false};
  NotingObserver short_observer([&] { told = true; });
  dos_.SetLockWaitObserver(&short_observer, milliseconds(50));
  const auto started = std::chrono::steady_clock::now();
  std::thread short_wait([&] { EXPECT_EQ(dos_.LockRegionWait(first_, 36, 100, {}), 0); });
  while (!told && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(told);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  station.Send('G');
  short_wait.join();
  // The long wait was told nothing, and is still waiting.
  EXPECT_TRUE(long_observer.told.empty());
  EXPECT_FALSE(long_done);
  station.Send('G');
  long_wait.join();
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_TRUE(long_observer.told.empty());
  EXPECT_EQ(short_observer.told.size(), 2u);
  dos_.SetLockWaitObserver(nullptr, milliseconds(1000));
  long_dos.SetLockWaitObserver(nullptr, milliseconds(1000));
  EXPECT_EQ(long_dos.Close(long_handle), 0);
}

// A wait under a limit: a range held past the limit answers 33 once the
// limit has passed, with nothing of it held (the second handle locks it once
// the station let go); one released within the limit is granted; the
// observer is told as without a limit. The timer is off after every wait,
// and a read under lock gives up at its lock as the lock alone does.
TEST_F(PosixLockTest, WaitUnderALimitGivesUpWith33AndHoldsNothing) {
  using std::chrono::milliseconds;
  struct LimitCase {
    const char* name;
    milliseconds limit;
    bool station_lets_go;  // as soon as the wait begins in the kernel
    milliseconds delay;    // the observer's; 0: no observer
    bool read_under_lock;  // ReadUnderLock instead of LockRegionWait
    DosCode code;
    std::vector<std::string> told;
  };
  const LockWaitSubject record{LockWaitSubject::Kind::kRecord, 1};
  const std::string began = "began " + std::to_string(static_cast<int>(record.kind)) + " 1";
  const std::vector<LimitCase> cases = {
      {"limit 0: one try", milliseconds(0), false, milliseconds(0), false, 33, {}},
      {"held past the limit", milliseconds(300), false, milliseconds(0), false, 33, {}},
      {"held past the limit, read", milliseconds(300), false, milliseconds(0), true, 33, {}},
      {"told, then past the limit",
       milliseconds(400),
       false,
       milliseconds(50),
       false,
       33,
       {began, "ended"}},
      {"let go within the limit", milliseconds(60000), true, milliseconds(0), false, 0, {}},
      {"let go within the limit, read", milliseconds(60000), true, milliseconds(0), true, 0, {}},
  };
  const std::string path = dir_.File("agendas.dbf");
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool lets_go = c.station_lets_go;
    ForkedChild station([&, lets_go](ForkedChild& self) {
      PosixDosServices dos;
      DosHandle handle;
      if (dos.Open(name_, kMode, &handle) != 0) return 10;
      if (dos.LockRegion(handle, 36, 100) != 0) return 11;
      self.Send('L');
      if (lets_go) {
        WaitForLockWaiter(path);
      } else if (self.Receive() != 'G') {
        return 12;
      }
      return dos.UnlockRegion(handle, 36, 100) == 0 ? 0 : 13;
    });
    ASSERT_EQ(station.Receive(), 'L');
    NotingObserver observer(nullptr);
    if (c.delay > milliseconds(0)) dos_.SetLockWaitObserver(&observer, c.delay);
    dos_.SetLockWaitLimit(c.limit);

    const auto started = std::chrono::steady_clock::now();
    DosCode code = 0;
    char buffer[100];
    if (c.read_under_lock) {
      DosServices::LockedRead steps{};
      if (!dos_.ReadUnderLock(first_, 36, 100, buffer, record, &steps)) code = steps.lock;
      if (code != 0) {
        EXPECT_EQ(steps.read, 0);
        EXPECT_EQ(steps.done, 0u);
      }
    } else {
      code = dos_.LockRegionWait(first_, 36, 100, record);
    }
    const auto waited = std::chrono::steady_clock::now() - started;

    dos_.SetLockWaitLimit(kNoLockWaitLimit);
    dos_.SetLockWaitObserver(nullptr, milliseconds(1000));
    EXPECT_EQ(code, c.code);
    if (c.code == 33) {
      EXPECT_GE(waited, c.limit);
      // And not longer than the limit and a loaded machine's slack: a read
      // under lock waits once, not a second limit after the first.
      EXPECT_LE(waited, c.limit + milliseconds(700));
    }
    EXPECT_EQ(observer.told, c.told);
    struct itimerval timer = {};
    ASSERT_EQ(getitimer(ITIMER_REAL, &timer), 0);
    EXPECT_EQ(timer.it_value.tv_sec, 0);
    EXPECT_EQ(timer.it_value.tv_usec, 0);
    if (!lets_go) station.Send('G');
    EXPECT_EQ(station.Wait(), 0);
    if (code == 0 && !c.read_under_lock) {
      EXPECT_EQ(dos_.LockRegion(second_, 36, 1), 33);
      EXPECT_EQ(dos_.UnlockRegion(first_, 36, 100), 0);
    }
    // Nothing of the range stays with the first handle.
    EXPECT_EQ(dos_.LockRegion(second_, 36, 100), 0);
    EXPECT_EQ(dos_.UnlockRegion(second_, 36, 100), 0);
  }
}

// The limit is one budget for all the waits: the first wait at a range held
// spends it, and every later lock-and-wait (a read under lock too) is tried
// once, answers 33 at once, and tells the observer nothing; a range free is
// still granted. A wait that was granted spends what it lasted as well.
// Setting the limit again gives the whole budget back.
TEST_F(PosixLockTest, WaitLimitIsOneBudgetForAllTheWaits) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const std::string path = dir_.File("agendas.dbf");
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    DosHandle handle;
    if (dos.Open(name_, kMode, &handle) != 0) return 10;
    if (dos.LockRegion(handle, 36, 100) != 0) return 11;
    if (dos.LockRegion(handle, 200, 10) != 0) return 12;
    self.Send('L');
    // Lets go of bytes 200 to 209 once a wait for them begins, then holds
    // 36 to 135 until told.
    WaitForLockWaiter(path);
    if (dos.UnlockRegion(handle, 200, 10) != 0) return 13;
    return self.Receive() == 'G' ? 0 : 14;
  });
  ASSERT_EQ(station.Receive(), 'L');
  NotingObserver observer(nullptr);
  dos_.SetLockWaitObserver(&observer, milliseconds(50));
  dos_.SetLockWaitLimit(milliseconds(600));
  const LockWaitSubject record{LockWaitSubject::Kind::kRecord, 1};
  const auto timed = [](const std::function<DosCode()>& call, milliseconds* took) {
    const auto started = steady_clock::now();
    const DosCode code = call();
    *took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - started);
    return code;
  };
  milliseconds took{};

  // A wait granted as soon as the station lets go: it spends a little.
  EXPECT_EQ(timed([&] { return dos_.LockRegionWait(first_, 200, 10, {}); }, &took), 0);
  EXPECT_EQ(dos_.UnlockRegion(first_, 200, 10), 0);
  const milliseconds first_wait = took;
  // The rest of the budget, at the range held.
  EXPECT_EQ(timed([&] { return dos_.LockRegionWait(first_, 36, 100, record); }, &took), 33);
  EXPECT_GE(took + first_wait, milliseconds(600));
  EXPECT_LE(took + first_wait, milliseconds(600 + 700));
  // Spent: one try each, at once, and nothing told. (The bound leaves room
  // for a loaded machine; a wait of the limit again would be 600 ms.)
  const size_t told = observer.told.size();
  EXPECT_EQ(timed([&] { return dos_.LockRegionWait(first_, 36, 100, record); }, &took), 33);
  EXPECT_LT(took, milliseconds(300));
  char buffer[100];
  DosServices::LockedRead steps{};
  EXPECT_FALSE(dos_.ReadUnderLock(first_, 36, 100, buffer, record, &steps));
  EXPECT_EQ(steps.lock, 33);
  EXPECT_EQ(observer.told.size(), told);
  // A free range is granted all the same.
  EXPECT_EQ(dos_.LockRegionWait(first_, 300, 10, record), 0);
  EXPECT_EQ(dos_.UnlockRegion(first_, 300, 10), 0);
  // A new limit is a new budget.
  dos_.SetLockWaitLimit(milliseconds(200));
  EXPECT_EQ(timed([&] { return dos_.LockRegionWait(first_, 36, 100, record); }, &took), 33);
  EXPECT_GE(took, milliseconds(200));
  EXPECT_LE(took, milliseconds(200 + 700));

  dos_.SetLockWaitLimit(kNoLockWaitLimit);
  dos_.SetLockWaitObserver(nullptr, milliseconds(1000));
  station.Send('G');
  EXPECT_EQ(station.Wait(), 0);
}

TEST_F(PosixLockTest, OtherSignalsDoNotEndAWait) {
  const std::string path = dir_.File("agendas.dbf");
  ASSERT_EQ(dos_.LockRegion(first_, 36, 100), 0);
  ForkedChild waiter([&](ForkedChild& self) {
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait sees EINTR
    sigaction(SIGUSR1, &action, nullptr);
    PosixDosServices dos;
    DosHandle handle;
    if (dos.Open(name_, kMode, &handle) != 0) return 10;
    self.Send('W');
    return static_cast<int>(dos.LockRegionWait(handle, 36, 100, {}));
  });
  ASSERT_EQ(waiter.Receive(), 'W');
  WaitForLockWaiter(path);
  kill(waiter.pid(), SIGUSR1);
  WaitForLockWaiter(path);
  ASSERT_EQ(dos_.UnlockRegion(first_, 36, 100), 0);
  EXPECT_EQ(waiter.Wait(), 0);
}

TEST_F(PosixLockTest, CtrlCEndsAWaitingLockWith255) {
  const std::string path = dir_.File("agendas.dbf");
  ASSERT_EQ(dos_.LockRegion(first_, 36, 100), 0);
  ForkedChild waiter(
      [&](ForkedChild& self) {
        InstallBreakHandler();
        SetBreakPolicy({&ActOnPendingBreak, nullptr, nullptr});
        PosixDosServices dos;
        DosHandle handle;
        if (dos.Open(name_, kMode, &handle) != 0) return 10;
        self.Send('W');
        dos.LockRegionWait(handle, 36, 100, {});
        return 11;  // the wait must not return
      },
      /*capture_stdout=*/true);
  ASSERT_EQ(waiter.Receive(), 'W');
  EXPECT_TRUE(WaitForLockWaiter(path));
  kill(waiter.pid(), SIGINT);
  EXPECT_EQ(waiter.ReadOutput(), "^C\n");
  EXPECT_EQ(waiter.Wait(), kBreakExitCode);
}

// A lease another process holds on the file (a station's kernel oplock),
// never given back: under a limit the open waits for the rest of the budget,
// tells the observer once, naming the file, and answers 33, holding no
// handle; with the budget spent the next open is tried once. A preview's
// open for reading only does not break a read lease, and opens at once.
TEST_F(PosixDosServicesTest, OpenWaitsForALeaseWithinTheBudgetAndAnswers33) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  WriteWholeFile(dir_.File("agendas.dbf"), std::string(200, 'x'));
  const std::string path = dir_.File("agendas.dbf");
  ForkedChild holder([&](ForkedChild& self) {
    signal(SIGIO, SIG_IGN);  // the break's notice; its default ends a process
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return 10;
    self.Send('L');
    return self.Receive() == 'G' ? 0 : 11;
  });
  ASSERT_EQ(holder.Receive(), 'L');
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto open_before = descriptors();
  NotingObserver observer(nullptr);
  dos_.SetLockWaitObserver(&observer, milliseconds(50));
  dos_.SetLockWaitLimit(milliseconds(400));
  const std::string name = DosName("agendas.dbf");
  DosHandle handle = kInvalidHandle;
  auto started = steady_clock::now();
  EXPECT_EQ(dos_.Open(name, kMode, &handle), 33);
  auto took = steady_clock::now() - started;
  EXPECT_GE(took, milliseconds(400));
  EXPECT_LE(took, milliseconds(400 + 700));
  EXPECT_EQ(observer.told,
            (std::vector<std::string>{
                "began " + std::to_string(static_cast<int>(LockWaitSubject::Kind::kOpen)) + " 0",
                "ended"}));
  EXPECT_EQ(descriptors(), open_before);
  started = steady_clock::now();
  EXPECT_EQ(dos_.Open(name, kMode, &handle), 33);
  EXPECT_LT(steady_clock::now() - started, milliseconds(300));  // at once: no wait of 400 ms again
  EXPECT_EQ(observer.told.size(), 2u);
  const DosHandle reader = OpenOk(name, kOpenReadDenyNone);
  EXPECT_EQ(dos_.Close(reader), 0);

  dos_.SetLockWaitLimit(kNoLockWaitLimit);
  dos_.SetLockWaitObserver(nullptr, milliseconds(1000));
  holder.Send('G');
  EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(PosixDosServicesTest, PendingCtrlCEndsTheNextCall) {
  WriteWholeFile(dir_.File("agendas.dbf"), "x");
  const std::string name = DosName("agendas.dbf");
  ForkedChild child(
      [&](ForkedChild&) {
        InstallBreakHandler();
        SetBreakPolicy({&ActOnPendingBreak, nullptr, nullptr});
        PosixDosServices dos;
        DosHandle handle;
        if (dos.Open(name, kMode, &handle) != 0) return 10;
        raise(SIGINT);
        std::fputs("before ", stdout);
        dos.Seek(handle, 0);
        return 12;
      },
      /*capture_stdout=*/true);
  EXPECT_EQ(child.ReadOutput(), "before ^C\n");
  EXPECT_EQ(child.Wait(), kBreakExitCode);
}

// The services never end the process by themselves: without a policy
// (a library, a second tool) a pending break leaves every call to answer,
// and the caller decides.
TEST_F(PosixDosServicesTest, WithoutABreakPolicyAPendingCtrlCEndsNothing) {
  WriteWholeFile(dir_.File("agendas.dbf"), "x");
  const std::string name = DosName("agendas.dbf");
  ForkedChild child(
      [&](ForkedChild&) {
        InstallBreakHandler();
        SetBreakPolicy({});
        PosixDosServices dos;
        DosHandle handle;
        if (dos.Open(name, kMode, &handle) != 0) return 10;
        raise(SIGINT);
        if (dos.Seek(handle, 0) != 0) return 11;
        if (dos.LockRegionWait(handle, 0, 1, {}) != 0) return 12;
        return dos.Close(handle) == 0 ? 0 : 13;
      },
      /*capture_stdout=*/true);
  EXPECT_EQ(child.ReadOutput(), "");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(PosixDosServicesTest, LocalDirectoriesAreNotRemote) {
  bool remote = true;
  EXPECT_EQ(dos_.IsDriveRemote(0, "", &remote), 0);
  EXPECT_FALSE(remote);
  remote = true;
  EXPECT_EQ(dos_.IsDriveRemote(3, DosName(""), &remote), 0);
  EXPECT_FALSE(remote);
  EXPECT_EQ(dos_.IsDriveRemote(3, DosName("nodir\\"), &remote), 3);
  EXPECT_TRUE(dos_.IsFileSharingInstalled());
}

TEST(RemoteFileSystemTest, KnowsTheNetworkFileSystems) {
  struct Case {
    uint32_t type;
    bool remote;
  } cases[] = {
      {0x6969, true},      {0x517B, true},     {0xFF534D42, true}, {0xFE534D42, true},
      {0x564C, true},      {0x5346414F, true}, {0x6B414653, true}, {0x00C36400, true},
      {0x0BD00BD0, true},  {0x47504653, true}, {0x01161970, true}, {0x7461636F, true},
      {0x19830326, true},  {0x01021997, true}, {0x786F4256, true}, {0xEF53, false},  // ext4
      {0x01021994, false},                                                           // tmpfs
      {0x58465342, false},                                                           // XFS
      {0x9123683E, false},                                                           // Btrfs
      {0x794C7630, false},                                                           // overlayfs
      {0x65735546, false}};  // FUSE: its server may be local
  for (const Case& c : cases) {
    EXPECT_EQ(IsRemoteFileSystemType(c.type), c.remote) << std::hex << c.type;
  }
}

}  // namespace
}  // namespace agenda
