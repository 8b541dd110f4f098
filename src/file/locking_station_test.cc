// The lock map against other stations that are forked processes: Linux only.

#include <memory>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "file/lock_range.h"
#include "file/locking.h"
#include "file/table_file.h"
#include "file/table_file_test_peer.h"
#include "gtest/gtest.h"
#include "platform/posix_dos_services.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/forked_child.h"
#include "tests/support/locking_test_support.h"

namespace agenda {
namespace {

using testing::ForkedChild;
using testing::kHeaderLength;
using testing::kRecordLength;
using testing::LockingTest;
using testing::WaitForLockWaiter;

// Parent and child take turns: each one-letter message marks a finished step, and the other side
// receives it before acting on it. That fixes the order of opens and closes, on which every
// expected slot number depends.
TEST_F(LockingTest, SlotsAreTakenLowestFirstAndAFreedSlotIsTakenAgain) {
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    BudgetHeap heap(1 << 20);
    std::vector<std::unique_ptr<DBFFile>> files;
    for (int i = 0; i < 3; ++i) {
      files.push_back(
          DBFFile::DBFFileOpen(dos, heap, path_, OpenMode::kShared, kOpenReadWriteDenyNone));
      // A single digit is enough here, since the child's slots stay below 10.
      self.Send(static_cast<char>('0' + files.back()->Locks().ShareSlot()));
    }
    if (self.Receive() != 'C') return 1;
    // Frees slot 1 between two held ones, so a search from slot 0 upward must pass over 0 and stop
    // at the gap.
    const int16_t result = DBFFile::DBFFileClose(files[1]);
    self.Send(result == 0 ? 'D' : 'E');
    self.Receive();  // holds slots 0 and 2 until the parent is done
    return 0;
  });
  EXPECT_EQ(station.Receive(), '0');
  EXPECT_EQ(station.Receive(), '1');
  EXPECT_EQ(station.Receive(), '2');

  // Opened only after all three digits have arrived, so slots 0 to 2 are already locked and the
  // first free one is 3.
  auto third = Open();
  EXPECT_EQ(third->Locks().ShareSlot(), 3);
  station.Send('C');
  EXPECT_EQ(station.Receive(), 'D');
  auto reuser = Open();
  EXPECT_EQ(reuser->Locks().ShareSlot(), 1);
  // Slots 0 and 2 (child) and 1 and 3 (parent) are held by now, so the search is refused four
  // times and gets 4. The child must still be alive here, or its slots would be free.
  auto next = Open();
  EXPECT_EQ(next->Locks().ShareSlot(), 4);
  station.Send('Q');
  EXPECT_EQ(station.Wait(), 0);
  Close(third);
  Close(reuser);
  Close(next);
}

TEST_F(LockingTest, LockAndWaitReturnsWhenTheOtherStationReleases) {
  const uint32_t first = kHeaderLength;
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    BudgetHeap heap(1 << 20);
    auto file = DBFFile::DBFFileOpen(dos, heap, path_, OpenMode::kShared, kOpenReadWriteDenyNone);
    if (file->ErrorCode() != 0 || file->LockRecordRange(1, 1, kLockOnce) != 0) return 1;
    self.Send('L');
    // Releases only once the other station is seen waiting in the kernel.
    self.Send(WaitForLockWaiter(path_) ? 'W' : 'X');
    // The parent's blocked lock can be granted only from here on.
    if (file->LockRecordRange(1, 1, kUnlock) != 0) return 2;
    if (self.Receive() != 'P') return 3;
    // The waiting station holds the record now.
    self.Send(LockRange(dos, DBFFileTestPeer::File(*file), kLockTest, first, kRecordLength) ==
                      code::kLocked
                  ? 'H'
                  : 'F');
    return 0;
  });
  ASSERT_EQ(station.Receive(), 'L');
  auto file = Open();
  ASSERT_EQ(file->ErrorCode(), 0);
  // Sure to be refused: the child keeps record 1 until it sees a waiter, and this single attempt
  // does not wait.
  EXPECT_EQ(LockRange(dos_, DBFFileTestPeer::File(*file), kLockOnce, first, kRecordLength),
            code::kLocked);
  // Locks through LockRange directly, so the file's FileLocks does not record the range, and the
  // test has to unlock it itself below.
  EXPECT_EQ(LockRange(dos_, DBFFileTestPeer::File(*file), kLockWait, first, kRecordLength), 0);
  EXPECT_EQ(station.Receive(), 'W');  // sent before the release, after we blocked
  // Sent only after the wait was granted, so the child's lock test meets a range that is really
  // held.
  station.Send('P');
  EXPECT_EQ(station.Receive(), 'H');
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(LockRange(dos_, DBFFileTestPeer::File(*file), kUnlock, first, kRecordLength), 0);
  Close(file);
}

TEST_F(LockingTest, TestLockAnswersLockedOrFreeAndLeavesTheRangeFree) {
  // Record 3 starts at 65 + 2 x 11 = 87 and ends at byte 97.
  const uint32_t third = kHeaderLength + 2 * kRecordLength;
  ForkedChild station([&](ForkedChild& self) {
    PosixDosServices dos;
    DosHandle handle = kInvalidHandle;
    if (dos.Open(path_, kOpenReadWriteDenyNone, &handle) != 0) return 1;
    if (dos.LockRegion(handle, third, kRecordLength) != 0) return 2;
    self.Send('L');
    if (self.Receive() != 'R') return 3;
    if (dos.UnlockRegion(handle, third, kRecordLength) != 0) return 4;
    self.Send('U');
    if (self.Receive() != 'T') return 5;
    // Free after the test: this station can take it at once.
    self.Send(dos.LockRegion(handle, third, kRecordLength) == 0 ? 'F' : 'H');
    return 0;
  });
  auto file = Open();
  ASSERT_EQ(file->ErrorCode(), 0);
  ASSERT_EQ(station.Receive(), 'L');
  EXPECT_EQ(LockRange(dos_, DBFFileTestPeer::File(*file), kLockTest, third, kRecordLength),
            code::kLocked);
  EXPECT_EQ(file->LockRecordRange(3, 1, kLockTest), code::kLocked);
  // Byte 98, the first past record 3, is free: the child's lock ends exactly with the record.
  EXPECT_EQ(LockRange(dos_, DBFFileTestPeer::File(*file), kLockTest, third + kRecordLength, 1),
            code::kNotLocked);
  station.Send('R');
  ASSERT_EQ(station.Receive(), 'U');
  EXPECT_EQ(LockRange(dos_, DBFFileTestPeer::File(*file), kLockTest, third, kRecordLength),
            code::kNotLocked);
  EXPECT_EQ(file->LockRecordRange(3, 1, kLockTest), code::kNotLocked);
  // This count includes ranges whose unlock failed, so 0 means that the tests left neither a held
  // nor a stale range recorded.
  EXPECT_EQ(file->Locks().HeldBesidesShareSlot(), 0);
  EXPECT_EQ(file->Locks().LockedRecord(), 0);
  // The child tries its lock only after this, when both lock tests are over; a byte left locked by
  // either would turn its answer into 'H'.
  station.Send('T');
  EXPECT_EQ(station.Receive(), 'F');
  EXPECT_EQ(station.Wait(), 0);
  Close(file);
}

}  // namespace
}  // namespace agenda
