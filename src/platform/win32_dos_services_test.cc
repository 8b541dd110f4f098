// The Win32 DOS services on real files (under Wine in the windows preset).
// What every platform layer answers alike is checked against the in-memory
// double in memory_dos_services_test.cc; here is what is Win32's own: the
// ranges it locks as whole pieces, the sharing modes, the read-only
// attribute, and the waiting lock.

#include "platform/win32_dos_services.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos_error.h"
#include "platform/program_heap.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::MakeReadOnly;
using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;

constexpr uint8_t kMode = kOpenReadWriteDenyNone;

class Win32DosServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("agendas.dbf");
    WriteWholeFile(path_, std::string(64, 't'));
  }
  DosHandle OpenOk(DosServices& dos, uint8_t mode = kMode) {
    DosHandle handle = kInvalidHandle;
    EXPECT_EQ(dos.Open(path_, mode, &handle), 0);
    return handle;
  }
  // 'H' or 'F' for each byte 0 to 15, as another handle finds it.
  std::string Held() {
    Win32DosServices other;
    DosHandle handle = OpenOk(other);
    std::string map;
    for (uint32_t offset = 0; offset < 16; ++offset) {
      DosCode answer = other.LockRegion(handle, offset, 1);
      map += answer == 0 ? 'F' : answer == kDosLockViolation ? 'H' : 'E';
      if (answer == 0) {
        EXPECT_EQ(other.UnlockRegion(handle, offset, 1), 0);
      }
    }
    EXPECT_EQ(other.Close(handle), 0);
    return map;
  }

  TempDir dir_;
  std::string path_;
};

// Locks and unlocks of one handle, each case from nothing held, and the bytes
// another handle finds held afterwards: overlapping locks of the same handle
// and unlocks of any part behave as on Linux, though Win32 itself only locks
// ranges that overlap nothing and unlocks only ranges exactly as locked.
TEST_F(Win32DosServicesTest, OverlappingLocksAndPartialUnlocksOfOneHandle) {
  struct Step {
    bool lock;
    uint32_t offset;
    uint32_t length;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* held;
  } cases[] = {
      {"one range", {{true, 2, 4}}, "FFHHHHFFFFFFFFFF"},
      {"overlapping", {{true, 2, 4}, {true, 4, 6}}, "FFHHHHHHHHFFFFFF"},
      {"inside", {{true, 2, 8}, {true, 4, 2}}, "FFHHHHHHHHFFFFFF"},
      {"middle unlocked", {{true, 2, 8}, {false, 4, 2}}, "FFHHFFHHHHFFFFFF"},
      {"across two", {{true, 0, 4}, {true, 6, 4}, {false, 2, 6}}, "HHFFFFFFHHFFFFFF"},
      {"all of overlapping", {{true, 2, 4}, {true, 4, 6}, {false, 2, 8}}, "FFFFFFFFFFFFFFFF"},
      {"nothing held unlocked", {{false, 3, 5}}, "FFFFFFFFFFFFFFFF"},
      {"no bytes", {{true, 3, 0}}, "FFFFFFFFFFFFFFFF"},
      {"beyond the end", {{true, 12, 0x7FFFFFF0}, {false, 14, 0x7FFFFFEE}}, "FFFFFFFFFFFFHHFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Win32DosServices dos;
    DosHandle handle = OpenOk(dos);
    for (const Step& step : c.steps) {
      EXPECT_EQ(step.lock ? dos.LockRegion(handle, step.offset, step.length)
                          : dos.UnlockRegion(handle, step.offset, step.length),
                0);
    }
    EXPECT_EQ(Held(), c.held);
    EXPECT_EQ(dos.Close(handle), 0);
    EXPECT_EQ(Held(), std::string(16, 'F'));  // the close released the rest
  }
}

TEST_F(Win32DosServicesTest, ARefusedPieceTakesNoneOfTheLock) {
  Win32DosServices other;
  DosHandle blocker = OpenOk(other);
  ASSERT_EQ(other.LockRegion(blocker, 8, 1), 0);
  Win32DosServices dos;
  DosHandle handle = OpenOk(dos);
  ASSERT_EQ(dos.LockRegion(handle, 4, 2), 0);
  // 0-3 and 6-11 would be new pieces; 8 is the other handle's.
  EXPECT_EQ(dos.LockRegion(handle, 0, 12), kDosLockViolation);
  EXPECT_EQ(other.UnlockRegion(blocker, 8, 1), 0);
  EXPECT_EQ(Held(), "FFFFHHFFFFFFFFFF");
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(other.Close(blocker), 0);
}

TEST_F(Win32DosServicesTest, ADuplicateSharesTheLocksAndItsCloseKeepsThem) {
  Win32DosServices dos;
  DosHandle handle = OpenOk(dos);
  DosHandle duplicate = kInvalidHandle;
  ASSERT_EQ(dos.Duplicate(handle, &duplicate), 0);
  EXPECT_NE(duplicate, handle);
  ASSERT_EQ(dos.LockRegion(duplicate, 2, 4), 0);
  EXPECT_EQ(dos.LockRegion(handle, 3, 1), 0);  // its own bytes, through the other handle
  EXPECT_EQ(dos.Close(duplicate), 0);
  EXPECT_EQ(Held(), "FFHHHHFFFFFFFFFF");
  EXPECT_EQ(dos.UnlockRegion(handle, 2, 4), 0);
  EXPECT_EQ(Held(), std::string(16, 'F'));
  EXPECT_EQ(dos.Close(handle), 0);
}

// The second open of the file against the first one's sharing mode: granted
// when each one's access is what the other's sharing mode allows.
// The commit is FlushFileBuffers on the handle itself: it keeps its position
// and its locks, a handle that may not write has nothing to commit, and a
// handle that is not open answers 6.
TEST_F(Win32DosServicesTest, ACommitKeepsThePositionAndTheLocks) {
  Win32DosServices dos;
  ASSERT_TRUE(dos.HasCommit());
  const DosHandle handle = OpenOk(dos);
  ASSERT_EQ(dos.LockRegion(handle, 2, 3), 0);
  uint32_t done = 0;
  ASSERT_EQ(dos.Seek(handle, 8), 0);
  ASSERT_EQ(dos.Write(handle, "*", 1, &done), 0);
  EXPECT_EQ(dos.Commit(handle), 0);
  EXPECT_EQ(Held(), "FFHHHFFFFFFFFFFF");
  uint32_t position = 0;
  EXPECT_EQ(dos.GetPosition(handle, &position), 0);
  EXPECT_EQ(position, 9u);
  EXPECT_EQ(ReadWholeFile(path_).substr(8, 1), "*");
  const DosHandle reader = OpenOk(dos, kOpenReadDenyNone);
  EXPECT_EQ(dos.Commit(reader), 0);
  EXPECT_EQ(dos.Close(reader), 0);
  EXPECT_EQ(dos.Commit(reader), kDosInvalidHandle);
  EXPECT_EQ(dos.Close(handle), 0);
}

TEST_F(Win32DosServicesTest, SharingModesRefuseTheOpensTheyDeny) {
  struct Case {
    uint8_t first;
    uint8_t second;
    DosCode answer;
  } cases[] = {
      {0x42, 0x42, 0},  {0x02, 0x42, 0}, {0x12, 0x42, 32}, {0x12, 0x40, 32}, {0x22, 0x40, 0},
      {0x22, 0x41, 32}, {0x20, 0x40, 0}, {0x20, 0x42, 32}, {0x32, 0x41, 0},  {0x32, 0x40, 32},
      {0x40, 0x12, 32}, {0x40, 0x22, 0}, {0x42, 0x22, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    Win32DosServices dos;
    DosHandle first = OpenOk(dos, c.first);
    DosHandle second = kInvalidHandle;
    EXPECT_EQ(dos.Open(path_, c.second, &second), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(dos.Close(second), 0);
    }
    EXPECT_EQ(dos.Close(first), 0);
  }
}

TEST_F(Win32DosServicesTest, TheReadOnlyAttributeRefusesWritingAndIsNeverSet) {
  ASSERT_TRUE(MakeReadOnly(path_));
  Win32DosServices dos;
  DosHandle handle = kInvalidHandle;
  for (uint8_t mode : {uint8_t{0x41}, uint8_t{0x42}, uint8_t{0x02}}) {
    EXPECT_EQ(dos.Open(path_, mode, &handle), kDosAccessDenied) << int{mode};
  }
  handle = OpenOk(dos, 0x40);
  char buffer[4];
  uint32_t done = 0;
  EXPECT_EQ(dos.Read(handle, buffer, 4, &done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(dos.Close(handle), 0);  // no flush through a handle that cannot write

  EXPECT_EQ(dos.SetAttributes(path_, kAttributeShareable), 0);
  uint16_t attributes = 0;
  EXPECT_EQ(dos.GetAttributes(path_, &attributes), 0);
  EXPECT_EQ(attributes, kAttributeReadOnly);
  EXPECT_EQ(GetFileAttributesA(path_.c_str()) & FILE_ATTRIBUTE_READONLY,
            DWORD{FILE_ATTRIBUTE_READONLY});
}

TEST_F(Win32DosServicesTest, OnlyDiskFilesOpenAndNamesEndAtAZero) {
  ASSERT_TRUE(testing::MakeDirectory(dir_.File("sub")));
  Win32DosServices dos;
  struct Case {
    std::string name;
    DosCode answer;
  } cases[] = {
      {"NUL", kDosAccessDenied},
      {"CON", kDosAccessDenied},
      {dir_.File("sub"), kDosAccessDenied},
      {dir_.File("AGENDAS.DBF"), 0},
      {dir_.File("agendas.dbf") + std::string(1, '\0') + "junk", 0},
      {dir_.File("missing.dbf"), kDosFileNotFound},
      {dir_.File("nodir\\x.dbf"), kDosPathNotFound},
      {"", kDosFileNotFound},
  };
  for (const Case& c : cases) {
    DosHandle handle = kInvalidHandle;
    EXPECT_EQ(dos.Open(c.name, kMode, &handle), c.answer) << c.name;
    if (c.answer == 0) {
      EXPECT_GE(handle, 5);  // never a standard handle
      EXPECT_EQ(dos.Close(handle), 0);
    }
  }
  for (DosHandle standard : {DosHandle{0}, DosHandle{1}, DosHandle{2}, DosHandle{5}}) {
    EXPECT_EQ(dos.Close(standard), kDosInvalidHandle);
  }
}

TEST_F(Win32DosServicesTest, WritesLandAtTheHandlesPositionAndNoWriteTruncates) {
  Win32DosServices dos;
  DosHandle handle = OpenOk(dos);
  uint32_t done = 99;
  ASSERT_EQ(dos.Seek(handle, 60), 0);
  EXPECT_EQ(dos.Write(handle, "", 0, &done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos.Write(handle, "abcdef", 6, &done), 0);
  EXPECT_EQ(done, 6u);
  uint32_t position = 0;
  EXPECT_EQ(dos.GetPosition(handle, &position), 0);
  EXPECT_EQ(position, 66u);
  char buffer[8];
  EXPECT_EQ(dos.SeekAndRead(handle, 62, buffer, 8, &done), 0);
  EXPECT_EQ(std::string(buffer, done), "cdef");
  EXPECT_EQ(dos.Read(handle, buffer, 8, &done), 0);  // at the end: nothing, no error
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(ReadWholeFile(path_), std::string(60, 't') + "abcdef");
}

TEST_F(Win32DosServicesTest, AWaitingLockIsGrantedOnceTheOtherHandleLetsGo) {
  Win32DosServices holder_dos;
  DosHandle holder = OpenOk(holder_dos);
  ASSERT_EQ(holder_dos.LockRegion(holder, 10, 4), 0);
  Win32DosServices dos;
  DosHandle handle = OpenOk(dos);
  EXPECT_EQ(dos.LockRegion(handle, 12, 4), kDosLockViolation);
  DosCode waited = 99;
  std::thread waiter([&] { waited = dos.LockRegionWait(handle, 12, 4, {}); });
  EXPECT_EQ(holder_dos.UnlockRegion(holder, 10, 4), 0);
  waiter.join();
  EXPECT_EQ(waited, 0);
  EXPECT_EQ(holder_dos.LockRegion(holder, 12, 1), kDosLockViolation);  // the waiter holds it
  EXPECT_EQ(holder_dos.Close(holder), 0);
  EXPECT_EQ(dos.Close(handle), 0);
}

// A handle opened for reading only takes shared locks: they share a range
// with each other and conflict with a writer's, whichever came first. Each
// case locks bytes 4-7 through a first handle, then 6-9 through a second.
TEST_F(Win32DosServicesTest, ReadersShareTheirLocksAndWritersShareNone) {
  constexpr uint8_t kRead = kOpenReadDenyNone;
  struct Case {
    uint8_t first;
    uint8_t second;
    DosCode answer;
  } cases[] = {
      {kRead, kRead, 0},
      {kRead, kMode, kDosLockViolation},
      {kMode, kRead, kDosLockViolation},
      {kMode, kMode, kDosLockViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    Win32DosServices first_dos;
    Win32DosServices second_dos;
    DosHandle first = OpenOk(first_dos, c.first);
    DosHandle second = OpenOk(second_dos, c.second);
    ASSERT_EQ(first_dos.LockRegion(first, 4, 4), 0);
    EXPECT_EQ(second_dos.LockRegion(second, 6, 4), c.answer);
    // A reader's own locks overlap and unlock in parts, as a writer's do.
    EXPECT_EQ(first_dos.LockRegion(first, 2, 4), 0);
    EXPECT_EQ(first_dos.UnlockRegion(first, 3, 2), 0);
    if (c.answer == 0) {
      EXPECT_EQ(second_dos.UnlockRegion(second, 6, 4), 0);
    }
    EXPECT_EQ(Held(), "FFHFFHHHFFFFFFFF");
    EXPECT_EQ(first_dos.Close(first), 0);
    EXPECT_EQ(second_dos.Close(second), 0);
  }
}

class RecordingWaitObserver : public LockWaitObserver {
 public:
  void WaitBegan(const LockWaitSubject& subject) override {
    events.push_back("began " + std::to_string(subject.record));
  }
  void WaitEnded() override { events.emplace_back("ended"); }
  std::vector<std::string> events;
};

// The observer hears of a wait only once it has lasted the delay, and of its
// end once the lock is granted; a lock granted at once, or a wait shorter
// than the delay, tells it nothing.
TEST_F(Win32DosServicesTest, TheObserverHearsOfAWaitThatLasts) {
  struct Case {
    DWORD held_for;  // milliseconds the other handle holds the range
    std::vector<std::string> events;
  } cases[] = {
      {0, {}},
      {50, {}},
      {1500, {"began 4", "ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held_for);
    Win32DosServices holder_dos;
    DosHandle holder = OpenOk(holder_dos);
    if (c.held_for > 0) {
      ASSERT_EQ(holder_dos.LockRegion(holder, 10, 4), 0);
    }
    Win32DosServices dos;
    RecordingWaitObserver observer;
    dos.SetLockWaitObserver(&observer, std::chrono::milliseconds(500));
    DosHandle handle = OpenOk(dos);
    std::thread releaser([&] {
      if (c.held_for == 0) return;
      Sleep(c.held_for);
      EXPECT_EQ(holder_dos.UnlockRegion(holder, 10, 4), 0);
    });
    LockWaitSubject subject{LockWaitSubject::Kind::kRecord, 4};
    EXPECT_EQ(dos.LockRegionWait(handle, 12, 4, subject), 0);
    releaser.join();
    EXPECT_EQ(observer.events, c.events);
    EXPECT_EQ(holder_dos.LockRegion(holder, 12, 1), kDosLockViolation);  // the waiter holds it
    EXPECT_EQ(dos.Close(handle), 0);
    EXPECT_EQ(holder_dos.Close(holder), 0);
  }
}

// Under a limit the waiting lock gives up with 33 once the limit has passed,
// holding nothing of the range (not even the free part of it), the observer
// told as without a limit; a range let go within the limit is granted.
TEST_F(Win32DosServicesTest, AWaitUnderALimitGivesUpWith33AndHoldsNothing) {
  Win32DosServices holder_dos;
  DosHandle holder = OpenOk(holder_dos);
  ASSERT_EQ(holder_dos.LockRegion(holder, 10, 4), 0);
  Win32DosServices dos;
  DosHandle handle = OpenOk(dos);
  struct Case {
    int limit_ms;
    int delay_ms;  // the observer's; 0: none
    std::vector<std::string> events;
  } cases[] = {
      {0, 0, {}},
      {200, 0, {}},
      {300, 50, {"began 4", "ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit_ms);
    RecordingWaitObserver observer;
    if (c.delay_ms > 0) dos.SetLockWaitObserver(&observer, std::chrono::milliseconds(c.delay_ms));
    dos.SetLockWaitLimit(std::chrono::milliseconds(c.limit_ms));
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(dos.LockRegionWait(handle, 6, 8, {LockWaitSubject::Kind::kRecord, 4}),
              kDosLockViolation);
    EXPECT_GE(GetTickCount64() - started, static_cast<ULONGLONG>(c.limit_ms));
    dos.SetLockWaitObserver(nullptr, std::chrono::milliseconds(1000));
    EXPECT_EQ(observer.events, c.events);
    EXPECT_EQ(Held(), "FFFFFFFFFFHHHHFF");
  }
  dos.SetLockWaitLimit(std::chrono::milliseconds(60000));
  DosCode waited = 99;
  std::thread waiter([&] { waited = dos.LockRegionWait(handle, 12, 4, {}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(holder_dos.UnlockRegion(holder, 10, 4), 0);
  waiter.join();
  EXPECT_EQ(waited, 0);
  EXPECT_EQ(holder_dos.LockRegion(holder, 12, 1), kDosLockViolation);  // the waiter holds it
  EXPECT_EQ(holder_dos.Close(holder), 0);
  EXPECT_EQ(dos.Close(handle), 0);
}

// The limit is one budget for all the waits, as on Linux: the first wait at
// the held range spends it (never much more), and every later lock-and-wait
// is tried once, answers 33 at once and tells the observer nothing, while a
// free range is still granted; a new limit gives a new budget.
TEST_F(Win32DosServicesTest, WaitLimitIsOneBudgetForAllTheWaits) {
  Win32DosServices holder_dos;
  DosHandle holder = OpenOk(holder_dos);
  ASSERT_EQ(holder_dos.LockRegion(holder, 10, 4), 0);
  Win32DosServices dos;
  DosHandle handle = OpenOk(dos);
  RecordingWaitObserver observer;
  dos.SetLockWaitObserver(&observer, std::chrono::milliseconds(50));
  dos.SetLockWaitLimit(std::chrono::milliseconds(300));
  const LockWaitSubject record{LockWaitSubject::Kind::kRecord, 4};
  ULONGLONG started = GetTickCount64();
  EXPECT_EQ(dos.LockRegionWait(handle, 10, 4, record), kDosLockViolation);
  ULONGLONG took = GetTickCount64() - started;
  EXPECT_GE(took, 300u);
  EXPECT_LE(took, 300u + 700u);
  started = GetTickCount64();
  EXPECT_EQ(dos.LockRegionWait(handle, 10, 4, record), kDosLockViolation);
  EXPECT_EQ(dos.LockRegionWait(handle, 12, 1, record), kDosLockViolation);
  EXPECT_LT(GetTickCount64() - started, 100u);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"began 4", "ended"}));
  EXPECT_EQ(dos.LockRegionWait(handle, 20, 4, record), 0);
  EXPECT_EQ(dos.UnlockRegion(handle, 20, 4), 0);
  dos.SetLockWaitLimit(std::chrono::milliseconds(200));
  started = GetTickCount64();
  EXPECT_EQ(dos.LockRegionWait(handle, 10, 4, record), kDosLockViolation);
  took = GetTickCount64() - started;
  EXPECT_GE(took, 200u);
  EXPECT_LE(took, 200u + 700u);
  dos.SetLockWaitObserver(nullptr, std::chrono::milliseconds(1000));
  EXPECT_EQ(holder_dos.Close(holder), 0);
  EXPECT_EQ(dos.Close(handle), 0);
}

TEST_F(Win32DosServicesTest, LocalDirectoriesAreNotRemoteAndMissingOnesAnswer3) {
  Win32DosServices dos;
  bool remote = true;
  EXPECT_EQ(dos.IsDriveRemote(0, dir_.path(), &remote), 0);
  EXPECT_FALSE(remote);
  remote = true;
  EXPECT_EQ(dos.IsDriveRemote(0, "", &remote), 0);
  EXPECT_FALSE(remote);
  EXPECT_EQ(dos.IsDriveRemote(0, dir_.File("missing"), &remote), kDosPathNotFound);
  EXPECT_TRUE(dos.IsFileSharingInstalled());
}

TEST(Win32ProgramHeapTest, AnswersWhatTheSystemHasFree) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  ProgramHeap heap;
  const uint64_t available = heap.MaxAvail();
  EXPECT_GT(available, 1u << 20);
  EXPECT_LE(available, 0x7FFFFFFFu);
  // Within what the system had free a moment ago, give or take 64 MiB.
  EXPECT_LE(available,
            std::min<uint64_t>(status.ullAvailPhys, status.ullAvailVirtual) + (64u << 20));
}

// A name's identity is that of the file it leads to now, through any
// spelling; none where it names nothing. A handle keeps the identity of the
// file it opened, so another file under the name no longer matches it.
TEST_F(Win32DosServicesTest, IdentitiesTellWhetherANameStillLeadsToTheOpenFile) {
  Win32DosServices dos;
  const DosHandle handle = OpenOk(dos);
  FileIdentity open;
  ASSERT_EQ(dos.HandleIdentity(handle, &open), 0);
  const auto identities = [&](const std::string& name) {
    std::vector<FileIdentity> found = {FileIdentity{}};
    EXPECT_EQ(dos.NameIdentities(name, &found), 0) << name;
    return found;
  };
  EXPECT_EQ(identities(path_), std::vector<FileIdentity>{open});
  EXPECT_EQ(identities(dir_.File("AGENDAS.DBF")), std::vector<FileIdentity>{open});
  EXPECT_TRUE(identities(dir_.File("missing.dbf")).empty());
  WriteWholeFile(dir_.File("other.dbf"), "other");
  const std::vector<FileIdentity> other = identities(dir_.File("other.dbf"));
  ASSERT_EQ(other.size(), 1u);
  EXPECT_NE(other.front(), open);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(dos.HandleIdentity(handle, &open), kDosInvalidHandle);
}

}  // namespace
}  // namespace agenda
