// The memo file against another station that is a forked process: Linux
// only.

#include <memory>

#include "errors/error_codes.h"
#include "file/locking.h"
#include "file/memo_file.h"
#include "gtest/gtest.h"
#include "platform/posix_dos_services.h"
#include "tests/doubles/forked_child.h"
#include "tests/support/memo_file_test_support.h"

namespace agenda {
namespace {

using testing::ForkedChild;
using testing::MemoFileTest;
using testing::Probe;
using testing::WaitForLockWaiter;
using Variant = DBTFile::Variant;

class MemoFileStationTest : public MemoFileTest {};

INSTANTIATE_TEST_SUITE_P(BothVariants, MemoFileStationTest,
                         ::testing::Values(Variant::kDBase3, Variant::kDBase4));

TEST_P(MemoFileStationTest, LockAndWaitWaitsForTheOtherStation) {
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    DosHandle handle = kInvalidHandle;
    if (dos.Open(path_, kOpenReadWriteDenyNone, &handle) != 0) return 1;
    if (dos.LockRegion(handle, 0, 1) != 0) return 2;  // byte 0 only
    self.Send('L');
    // Byte 0 is let go only once a waiter on the file has been seen, so the parent's waiting lock
    // must really have blocked. An X in place of the W fails the test.
    self.Send(WaitForLockWaiter(path_) ? 'W' : 'X');
    if (dos.UnlockRegion(handle, 0, 1) != 0) return 3;
    if (self.Receive() != 'P') return 4;
    // The last byte of the memo range, which starts at 0 and is 7FFF0000h long. It shows that the
    // parent's lock reaches far past the one byte fought over.
    self.Send(Probe(dos, handle, 0x7FFEFFFF, 1));
    return 0;
  });
  ASSERT_EQ(station.Receive(), 'L');
  auto memo = Init(2);
  ASSERT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->DBTLock(kLockOnce), code::kLocked);
  EXPECT_EQ(memo->Locks().HoldsMemo(), false);
  EXPECT_EQ(memo->DBTLock(kLockWait), 0);
  EXPECT_EQ(station.Receive(), 'W');  // seen waiting before the release
  EXPECT_EQ(memo->Locks().HoldsMemo(), true);
  // The parent keeps its lock until the child has probed and exited, because an earlier unlock
  // could let the probe find the range free.
  station.Send('P');
  EXPECT_EQ(station.Receive(), 'H');
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(memo->DBTLock(kUnlock), 0);
  EXPECT_EQ(Done(memo), 0);
}

}  // namespace
}  // namespace agenda
