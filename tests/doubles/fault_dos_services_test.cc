/*
 * Checks the fault-injecting DOS services against an in-memory disk and once against real files.
 * The tests set a fault, make calls through the wrapper, then compare the answers with what the
 * wrapped services saw: their log, file bytes, locks and open handles. The countdown test fails a
 * small job at each of its calls in turn, to show that an error at any step comes back to the
 * caller and leaves no handle open.
 */
#include "tests/doubles/fault_dos_services.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/native_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;

constexpr uint8_t kMode = kOpenReadWriteDenyNone;

class FaultDosServicesTest : public ::testing::Test {
 protected:
  // The file is added in lower case while OpenOk asks for it in upper case, so these tests also
  // rely on names matching without regard to case.
  FaultDosServicesTest() : dos_(memory_) { memory_.AddFile("agendas.dbf", "0123456789"); }

  DosHandle OpenOk() {
    DosHandle handle = kInvalidHandle;
    EXPECT_EQ(dos_.Open("AGENDAS.DBF", kMode, &handle), 0);
    return handle;
  }

  // Must stay declared before dos_, which keeps a reference to it: members are built in this order
  // and destroyed in reverse.
  MemoryDosServices memory_;
  FaultDosServices dos_;
};

TEST_F(FaultDosServicesTest, FailsTheNthCallOfAKindOnce) {
  DosHandle handle = OpenOk();
  char buffer[4];
  uint32_t done = 0;
  // Set after the open, but that makes no difference to the target, since opens and reads are
  // counted separately.
  dos_.FailCall(DosCallKind::kRead, 2, 161);
  EXPECT_EQ(dos_.Read(handle, buffer, 2, &done), 0);
  EXPECT_EQ(done, 2u);
  // The failed read leaves the position at 2, so the next one returns "23" and not "45".
  EXPECT_EQ(dos_.Read(handle, buffer, 2, &done), 161);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos_.Read(handle, buffer, 2, &done), 0);
  EXPECT_EQ(std::string(buffer, done), "23");  // the failed read moved nothing
  EXPECT_EQ(dos_.FaultsFired(), 1u);
  EXPECT_EQ(dos_.Calls(DosCallKind::kRead), 3u);
  EXPECT_EQ(memory_.log().Count(DosCallKind::kRead), 2u);  // not passed on
  // The log shows the failed read too, with "=0" because it moved none of the 2 bytes asked for.
  EXPECT_EQ(dos_.log().Summary({DosCallKind::kRead}), "read 0+2; read 2+2=0 !161; read 2+2");
}

TEST_F(FaultDosServicesTest, FailsFromThenOn) {
  DosHandle handle = OpenOk();
  uint32_t done = 0;
  dos_.FailCall(DosCallKind::kWrite, 2, 160, FaultRepeat::kFromThenOn);
  EXPECT_EQ(dos_.Write(handle, "a", 1, &done), 0);
  // None of these three writes reaches the file, so the position stays at 1 and the later "c"
  // lands right after "a".
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dos_.Write(handle, "b", 1, &done), 160);
  EXPECT_EQ(dos_.LockRegion(handle, 0, 1), 0);  // other kinds are untouched
  dos_.ClearFaults();
  EXPECT_EQ(dos_.Write(handle, "c", 1, &done), 0);
  EXPECT_EQ(memory_.FileBytes("agendas.dbf"), "ac23456789");
  // Clearing the faults does not reset the number fired: the three refused writes still count.
  EXPECT_EQ(dos_.FaultsFired(), 3u);
}

TEST_F(FaultDosServicesTest, ShortensAReadOrAWrite) {
  DosHandle handle = OpenOk();
  char buffer[8];
  uint32_t done = 0;
  // Only "abc" of the six bytes is written, which leaves the position at 3, where the read below
  // begins.
  dos_.ShortenCall(DosCallKind::kWrite, 1, 3);
  EXPECT_EQ(dos_.Write(handle, "abcdef", 6, &done), 0);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(memory_.FileBytes("agendas.dbf"), "abc3456789");
  // nth is 1 again because counting starts anew with each fault set, here for the first read from
  // now.
  dos_.ShortenCall(DosCallKind::kRead, 1, 1);
  EXPECT_EQ(dos_.Read(handle, buffer, 8, &done), 0);
  EXPECT_EQ(std::string(buffer, done), "3");
  // The one-time fault is used up, so this read moves its full 2 bytes, from position 4.
  EXPECT_EQ(dos_.Read(handle, buffer, 2, &done), 0);
  EXPECT_EQ(std::string(buffer, done), "45");
  EXPECT_EQ(dos_.log().Summary({DosCallKind::kWrite, DosCallKind::kRead}),
            "write 0+6=3; read 3+8=1; read 4+2");
}

TEST_F(FaultDosServicesTest, RefusesLocksAndDuplicates) {
  DosHandle handle = OpenOk();
  dos_.RefuseLocks();
  EXPECT_EQ(dos_.LockRegion(handle, 4, 4), 33);
  EXPECT_EQ(dos_.LockRegionWait(handle, 4, 4, {}), 33);
  EXPECT_EQ(dos_.UnlockRegion(handle, 4, 4), 0);
  // The refused locks must not have reached the wrapped services, or a range would be held here.
  EXPECT_FALSE(memory_.IsLocked("agendas.dbf", 0, 100));
  DosHandle duplicate = kInvalidHandle;
  dos_.RefuseDuplicate();
  EXPECT_EQ(dos_.Duplicate(handle, &duplicate), 4);
  // A failed Duplicate leaves the caller's variable untouched.
  EXPECT_EQ(duplicate, kInvalidHandle);
  // A second refusal shows that the fault stays in force rather than firing once.
  EXPECT_EQ(dos_.Duplicate(handle, &duplicate), 4);
  EXPECT_EQ(memory_.OpenHandleCount(), 1u);
}

TEST_F(FaultDosServicesTest, AFailedCloseStillClosesTheHandle) {
  DosHandle handle = OpenOk();
  // Takes a lock first, so the test can see that the close released it despite the error answer.
  ASSERT_EQ(dos_.LockRegion(handle, 0, 1), 0);
  dos_.FailCall(DosCallKind::kClose, 1, 160);
  EXPECT_EQ(dos_.Close(handle), 160);
  EXPECT_FALSE(memory_.IsOpen(handle));
  EXPECT_FALSE(memory_.IsLocked("agendas.dbf", 0, 1));
}

TEST_F(FaultDosServicesTest, ReplacesTheDriveAnswers) {
  // Starts as true so that the false expected below must have been written by the call.
  bool remote = true;
  EXPECT_TRUE(dos_.IsFileSharingInstalled());
  EXPECT_EQ(dos_.IsDriveRemote(0, "", &remote), 0);
  EXPECT_FALSE(remote);
  dos_.SetFileSharingInstalled(false);
  dos_.SetDriveRemote(true);
  EXPECT_FALSE(dos_.IsFileSharingInstalled());
  EXPECT_EQ(dos_.IsDriveRemote(0, "", &remote), 0);
  EXPECT_TRUE(remote);
  // An injected error wins over the replaced answer: the code is 152 and remote is false although
  // true was set.
  dos_.FailCall(DosCallKind::kIsDriveRemote, 1, 152);
  EXPECT_EQ(dos_.IsDriveRemote(0, "", &remote), 152);
  EXPECT_FALSE(remote);
  EXPECT_EQ(dos_.Calls(DosCallKind::kIsFileSharingInstalled), 2u);
  // Three drive queries, the failed one included; the two sharing queries are missing from the
  // total.
  EXPECT_EQ(dos_.TotalCalls(), 3u);  // the sharing query has no code and is not counted
}

// A short job of five calls, as an engine operation would make them.
DosCode Job(DosServices& dos, std::string* bytes) {
  DosHandle handle;
  if (DosCode code = dos.Open("agendas.dbf", kMode, &handle)) return code;
  char buffer[4];
  uint32_t done;
  // Each step runs only if the ones before it succeeded, so code keeps the first error.
  DosCode code = dos.LockRegion(handle, 0, 4);
  if (code == 0) code = dos.Read(handle, buffer, 4, &done);
  if (code == 0) code = dos.UnlockRegion(handle, 0, 4);
  // The close is made whatever happened before, as otherwise an error in the middle would leave
  // the handle open. Its own code is returned only when the earlier steps succeeded.
  DosCode closed = dos.Close(handle);
  // A code of 0 means the read was made, so done and buffer have been filled by then.
  if (code == 0) bytes->assign(buffer, done);
  return code != 0 ? code : closed;
}

TEST_F(FaultDosServicesTest, CountdownFailsEachCallInTurn) {
  uint32_t n = 1;
  for (;; ++n) {
    MemoryDosServices memory;
    memory.AddFile("agendas.dbf", "abcdef");
    FaultDosServices dos(memory);
    // The code depends on n, so an answer can be traced to the call that failed: n = 1 fails the
    // open with 151, n = 5 the close with 155.
    dos.FailAnyCall(n, static_cast<DosCode>(150 + n));
    std::string bytes;
    DosCode code = Job(dos, &bytes);
    // No fault fired means the job made fewer than n calls, so this run was undisturbed and ends
    // the countdown.
    if (dos.FaultsFired() == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(bytes, "abcd");
      break;
    }
    EXPECT_EQ(code, 150 + n) << n;
    // The log starts at index 0 and calls at 1, so the nth call is entry n - 1.
    EXPECT_EQ(dos.log()[n - 1].result, 150 + n);
    EXPECT_EQ(memory.OpenHandleCount(), 0u) << n;  // the close was made
    // Stops the loop if a run without a fired fault never comes.
    ASSERT_LT(n, 100u);
  }
  EXPECT_EQ(n, 6u);  // five calls, then a clean run
}

TEST(FaultOverPosixTest, ShortWriteReachesTheRealFile) {
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), "0123456789");
  NativeDosServices native;
  FaultDosServices dos(native);
  DosHandle handle;
  ASSERT_EQ(dos.Open(dir.File("AGENDAS.DBF"), kMode, &handle), 0);
  ASSERT_EQ(dos.Seek(handle, 4), 0);
  // Of "abcd" only "ab" is written, at offsets 4 and 5, which gives "0123ab6789".
  dos.ShortenCall(DosCallKind::kWrite, 1, 2);
  uint32_t done = 0;
  EXPECT_EQ(dos.Write(handle, "abcd", 4, &done), 0);
  EXPECT_EQ(done, 2u);
  uint32_t position = 0;
  // This answer comes from the native services, not from the wrapper's own tracking: 4 + 2 = 6
  // shows that the real file moved by the short count.
  EXPECT_EQ(dos.GetPosition(handle, &position), 0);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), "0123ab6789");
  EXPECT_EQ(dos.log().Summary({DosCallKind::kSeek, DosCallKind::kWrite}), "seek 4; write 4+4=2");
}

}  // namespace
}  // namespace agenda
