/*
 * Runs DBTFile's open, lock, refresh and close against expected answer codes, lock states and DOS
 * call sequences. MemoFileTest works on memo files written under dir_ and probes their locks from
 * another station, while MemoFileCallsTest works in memory and compares the logged calls. Tests
 * are instantiated for both variants with the same expected values. A test usually opens through
 * Init, checks ErrorCode, acts, then closes through Done, after which the heap charge must be back
 * at zero. Faults are injected by putting FaultDosServices in front of the in-memory DOS.
 */
#include "file/memo_file.h"

#include <cstdio>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "file/locking.h"
#include "gtest/gtest.h"
#include "platform/runtime_error.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/memo_file_test_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using testing::MemoFileBytes;
using testing::MemoFileTest;
using testing::WriteWholeFile;
using Variant = DBTFile::Variant;

INSTANTIATE_TEST_SUITE_P(BothVariants, MemoFileTest,
                         ::testing::Values(Variant::kDBase3, Variant::kDBase4));

// Mode 0 leaves LockingActive false, so DBTLock answers before it looks at the lock type; that is
// why even 3 and 9 give kOperationFailed here and not the illegal-action code.
TEST_P(MemoFileTest, SingleUserOpenTakesNoSlotAndDoesNotLock) {
  auto memo = Init(0);
  ASSERT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->Status(), code::kProperlyOpened);
  EXPECT_EQ(memo->ShareMode(), ShareMode::kSingleUser);
  EXPECT_EQ(memo->NextFreeBlock(), 7);
  // Slots count from 0, so kShareSlots itself is one past the last and stands for holding none.
  EXPECT_EQ(memo->Locks().ShareSlot(), kShareSlots);  // no share test ran
  // The probe answers one letter per range asked for: H when another handle holds it, F when it is
  // free.
  EXPECT_EQ(ProbeFromOtherStation({{kShareSlotOffset, 1}, {kShareTestOffset, 1}}), "FF");
  for (int type : {0, 1, 2, 3, 9}) {
    EXPECT_EQ(memo->DBTLock(static_cast<uint16_t>(type)), code::kOperationFailed);
  }
  EXPECT_EQ(memo->Locks().HoldsMemo(), false);
  EXPECT_EQ(ProbeFromOtherStation({{0, kMemoLockLength}}), "F");
  EXPECT_EQ(Done(memo), 0);
  EXPECT_EQ(heap_.InUse(), 0u);
}

// Both shared modes take part in the same slot scheme: the first open gets slot 0 and the second,
// finding it held, slot 1. The share test byte reads free afterwards because it is locked only
// during the open.
TEST_P(MemoFileTest, SharedOpenTakesASlotInTheMemoFile) {
  auto memo = Init(2);
  ASSERT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->ShareMode(), ShareMode::kShared2);
  EXPECT_EQ(memo->Locks().ShareSlot(), 0);
  auto second = Init(1);
  ASSERT_EQ(second->ErrorCode(), 0);
  EXPECT_EQ(second->ShareMode(), ShareMode::kShared1);
  EXPECT_EQ(second->Locks().ShareSlot(), 1);
  EXPECT_EQ(ProbeFromOtherStation({{kShareSlotOffset, 1},
                                   {kShareSlotOffset + 1, 1},
                                   {kShareSlotOffset + 2, 1},
                                   {kShareTestOffset, 1}}),
            "HHFF");
  EXPECT_EQ(Done(second), 0);
  EXPECT_EQ(Done(memo), 0);
  // Both slot bytes are probed as one range here, so a single F proves that neither was left
  // behind.
  EXPECT_EQ(ProbeFromOtherStation({{kShareSlotOffset, 2}}), "F");
}

TEST_P(MemoFileTest, LockCoversEveryByteBelowTheSlots) {
  auto memo = Init(2);
  ASSERT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->DBTLock(kLockOnce), 0);
  EXPECT_EQ(memo->Locks().HoldsMemo(), true);
  // 7FFEFFFFh is the last byte of the memo lock and 7FFF0000h the first beyond it. Were the range
  // one byte longer, the third letter would turn to H.
  EXPECT_EQ(ProbeFromOtherStation({{0, 1}, {0x7FFEFFFF, 1}, {0x7FFF0000, 1}}), "HHF");
  EXPECT_EQ(memo->DBTLock(kUnlock), 0);
  EXPECT_EQ(memo->Locks().HoldsMemo(), false);
  EXPECT_EQ(ProbeFromOtherStation({{0, kMemoLockLength}}), "F");
  EXPECT_EQ(Done(memo), 0);
}

// While the lock is held, every further lock request, the test included, answers kLockedBySelf and
// leaves the lock in place. With nothing held, kLockTest answers kNotLocked and does not keep a
// lock.
TEST_P(MemoFileTest, SecondLockAndUnlockWithoutLockAreRefused) {
  auto memo = Init(2);
  ASSERT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->DBTLock(kUnlock), code::kNeverLockedBySelf);
  EXPECT_EQ(memo->DBTLock(kLockWait), 0);
  EXPECT_EQ(memo->DBTLock(kLockWait), code::kLockedBySelf);
  EXPECT_EQ(memo->DBTLock(kLockOnce), code::kLockedBySelf);
  EXPECT_EQ(memo->DBTLock(kLockTest), code::kLockedBySelf);
  EXPECT_EQ(memo->Locks().HoldsMemo(), true);
  EXPECT_EQ(memo->DBTLock(kUnlock), 0);
  EXPECT_EQ(memo->DBTLock(kUnlock), code::kNeverLockedBySelf);
  EXPECT_EQ(memo->DBTLock(kLockTest), code::kNotLocked);
  EXPECT_EQ(memo->DBTLock(9), code::kIllegalLockingAction);
  EXPECT_EQ(memo->Locks().HoldsMemo(), false);
  EXPECT_EQ(Done(memo), 0);
}

TEST_P(MemoFileTest, ShortMemoFilesOpenWhileTheyHoldTheNextFreeBlock) {
  struct Case {
    std::string bytes;
    int16_t expected;
    int32_t next_free_block;
  };
  // The lengths step down through 511, 10, 4, 3 and 0 bytes. Four bytes are just enough; with 3 or
  // 0 ReadNextFreeBlock answers 516 before it assigns, so the number keeps its initial 0. The -2
  // case shows that the value is signed.
  const Case cases[] = {{MemoFileBytes(0x01020304).substr(0, 511), 0, 0x01020304},
                        {MemoFileBytes(0x01020304).substr(0, 10), 0, 0x01020304},
                        {MemoFileBytes(-2).substr(0, 4), 0, -2},
                        {std::string("\x05\x01\x00", 3), 516, 0},
                        {std::string(), 516, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    WriteWholeFile(path_, c.bytes);
    for (int mode : {0, 2}) {
      auto memo = Init(mode);
      EXPECT_EQ(memo->ErrorCode(), c.expected);
      EXPECT_EQ(memo->Status(),
                c.expected == 0 ? code::kProperlyOpened : code::kDbtNotProperlyOpened);
      EXPECT_EQ(memo->NextFreeBlock(), c.next_free_block);
      // The handle is open even in the 516 cases, which is why Done answers the close's 0 and not
      // kFileNotOpen.
      EXPECT_TRUE(memo->IsOpen());
      EXPECT_EQ(Done(memo), 0);
    }
  }
}

TEST_P(MemoFileTest, RefreshReadsNextFreeBlockAgainUnderTheLock) {
  auto memo = Init(2);
  ASSERT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->NextFreeBlock(), 7);
  // The content changes under the open handle. The open's read has already moved the file
  // position, so DBTRefresh must seek back to 0 to find the new number.
  WriteWholeFile(path_, MemoFileBytes(0x00123456, 2));
  ASSERT_EQ(memo->DBTLock(kLockWait), 0);
  EXPECT_EQ(memo->DBTRefresh(), 0);
  EXPECT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->NextFreeBlock(), 0x00123456);
  EXPECT_EQ(memo->Locks().HoldsMemo(), true);
  EXPECT_EQ(ProbeFromOtherStation({{0, 1}}), "H");  // the lock stays in force
  EXPECT_EQ(memo->DBTLock(kUnlock), 0);
  EXPECT_EQ(Done(memo), 0);
}

TEST_P(MemoFileTest, ReadOnlyMemoFileIsRefused) {
  ASSERT_TRUE(testing::MakeReadOnly(path_));
  for (int mode : {0, 2}) {
    auto memo = Init(mode);
    EXPECT_EQ(memo->ErrorCode(), code::kFileAccessDenied);
    EXPECT_EQ(memo->Status(), code::kDbtNotProperlyOpened);
    // The share mode is set only at the end of a good open, so after a refused one DBTLock stops
    // at the share mode check.
    EXPECT_EQ(memo->DBTLock(kLockWait), code::kOperationFailed);
    EXPECT_EQ(Done(memo), code::kFileNotOpen);
  }
}

TEST_P(MemoFileTest, DoneAfterAFailedOpenCallAnswersFileNotOpen) {
  // Init opens path_, so the name must change before the call.
  path_ = dir_.File("NONE.DBT");
  auto memo = Init(2);
  EXPECT_EQ(memo->ErrorCode(), code::kFileNotFound);
  EXPECT_EQ(memo->Status(), code::kDbtNotProperlyOpened);
  EXPECT_EQ(Done(memo), code::kFileNotOpen);
  EXPECT_EQ(heap_.InUse(), 0u);
}

// The holders stay in the vector to keep their slots occupied; letting one go would free a slot
// and the extra open would succeed.
TEST_P(MemoFileTest, DoneAfterAFailedShareTestAnswersFileNotOpen) {
  std::vector<std::unique_ptr<DBTFile>> holders;
  for (int i = 0; i < kShareSlots; ++i) {
    holders.push_back(Init(2));
    ASSERT_EQ(holders.back()->ErrorCode(), 0);
  }
  auto memo = Init(2);
  EXPECT_EQ(memo->ErrorCode(), code::kLocked);
  EXPECT_EQ(memo->Locks().ShareSlot(), kShareSlots);
  EXPECT_EQ(memo->Status(), code::kDbtNotProperlyOpened);
  EXPECT_FALSE(memo->IsOpen());
  EXPECT_EQ(memo->DBTLock(kLockWait), code::kOperationFailed);
  // The failed share test has already closed the file, so DBTDone finds no open handle but still
  // releases the object and its charge.
  EXPECT_EQ(Done(memo), code::kFileNotOpen);
  for (auto& holder : holders) EXPECT_EQ(Done(holder), 0);
  EXPECT_EQ(heap_.InUse(), 0u);
}

TEST_P(MemoFileTest, HeaderBufferNeedsFiveHundredTwelveFreeBytes) {
  for (uint32_t free_bytes : {511u, 512u}) {
    SCOPED_TRACE(free_bytes);
    // The object's own 274 bytes are charged first, so a budget of 274 + 511 = 785 leaves one byte
    // too few for the 512-byte block, and 786 is just enough.
    BudgetHeap heap(DBTFile::kSize + free_bytes);
    auto memo = Init(2, &heap);
    if (free_bytes < 512) {
      EXPECT_EQ(memo->ErrorCode(), code::kMemoryAllocation);
      EXPECT_EQ(memo->Status(), code::kDbtNotProperlyOpened);
      EXPECT_TRUE(memo->IsOpen());  // the file stays open
      EXPECT_EQ(memo->ShareMode(), ShareMode::kNotOpen);
      EXPECT_EQ(memo->DBTLock(kLockWait), code::kOperationFailed);
    } else {
      EXPECT_EQ(memo->ErrorCode(), 0);
      EXPECT_EQ(memo->NextFreeBlock(), 7);
      // A refresh needs the block buffer anew, so it can run out of memory long after a good open.
      heap.SetFree(511);
      EXPECT_EQ(memo->DBTRefresh(), code::kMemoryAllocation);
      EXPECT_EQ(memo->ErrorCode(), code::kMemoryAllocation);
      heap.SetFree(512);
      EXPECT_EQ(memo->DBTRefresh(), 0);
    }
    EXPECT_EQ(heap.InUse(), DBTFile::kSize);  // the header buffer is gone again
    EXPECT_EQ(Done(memo), 0);
    EXPECT_EQ(heap.InUse(), 0u);
  }
}

TEST_P(MemoFileTest, OnlyTheFirst79CharactersNameTheFile) {
  std::string prefix = dir_.path() + "/";
  // Guards the unsigned subtraction below: a prefix of at most 73 characters leaves at least 79 -
  // 73 - 4 = 2 letters M, while a longer one could wrap around to a huge count.
  ASSERT_LT(prefix.size() + 5, 79u);
  std::string name = prefix + std::string(79 - prefix.size() - 4, 'M') + ".DBT";
  WriteWholeFile(name, MemoFileBytes(3));
  // The name is exactly 79 characters, for example 20 of prefix, 55 letters M and 4 of extension.
  // With TAIL it has 83, and only the cut name exists on disk, so a good open proves the cut.
  path_ = name + "TAIL";
  auto memo = Init(0);
  EXPECT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->FileName(), name);
  EXPECT_EQ(memo->NextFreeBlock(), 3);
  EXPECT_EQ(Done(memo), 0);
}

// ---------------------------------------------------------------------------
// The calls the memo file makes, through the doubles.

class MemoFileCallsTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { memory_.AddFile("T.DBT", MemoFileBytes(12, 2)); }

  // The memo borrows dos until it is destroyed, so a test that passes its own FaultDosServices
  // must declare it before the memo.
  std::unique_ptr<DBTFile> Init(uint16_t mode, DosServices* dos = nullptr) {
    return DBTFile::DBTInit(dos != nullptr ? *dos : memory_, heap_, "T.DBT",
                            static_cast<OpenMode>(mode), kOpenReadWriteDenyNone, GetParam());
  }
  static int16_t Done(std::unique_ptr<DBTFile>& memo) {
    const int16_t err = DBTFile::DBTDone(memo);
    return err;
  }
  // Clears the log as it reads it, so each check sees only the calls made since the one before.
  std::string Calls() {
    std::string summary = memory_.log().Summary();
    memory_.log().Clear();
    return summary;
  }

  MemoryDosServices memory_;
  BudgetHeap heap_{1 << 20};
};

INSTANTIATE_TEST_SUITE_P(BothVariants, MemoFileCallsTest,
                         ::testing::Values(Variant::kDBase3, Variant::kDBase4));

TEST_P(MemoFileCallsTest, SingleUserOpenReadsTheHeaderOnly) {
  auto memo = Init(0);
  ASSERT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->NextFreeBlock(), 12);
  EXPECT_EQ(Calls(), "open T.DBT; read 0+512");
  EXPECT_EQ(memo->DBTLock(kLockWait), code::kOperationFailed);
  // The log was emptied just above, so zero entries mean that the refused lock never reached DOS.
  EXPECT_EQ(memory_.log().size(), 0u);
  EXPECT_EQ(Done(memo), 0);
  EXPECT_EQ(Calls(), "close");
}

TEST_P(MemoFileCallsTest, SharedOpenLockRefreshAndDoneMakeTheirCalls) {
  auto memo = Init(2);
  ASSERT_EQ(memo->ErrorCode(), 0);
  // The order matters: the share test byte is locked and released, then the slot is taken, and
  // only then is the header read. A station that finds no slot therefore never reads the header.
  EXPECT_EQ(Calls(),
            "getattr T.DBT; setattr T.DBT; open T.DBT; lock 7FFF0065h+1; unlock 7FFF0065h+1; "
            "lock 7FFF0001h+1; read 0+512");
  // The table close's sequence.
  EXPECT_EQ(memo->DBTLock(kLockWait), 0);
  memory_.AddFile("T.DBT", MemoFileBytes(13, 2));
  EXPECT_EQ(memo->DBTRefresh(), 0);
  EXPECT_EQ(memo->NextFreeBlock(), 13);
  EXPECT_EQ(memo->DBTLock(kUnlock), 0);
  EXPECT_EQ(Calls(), "lockwait 0+7FFF0000h; seek 0; read 0+512; unlock 0+7FFF0000h");
  EXPECT_EQ(memo->DBTLock(kLockOnce), 0);
  EXPECT_EQ(memo->DBTLock(kLockTest), code::kLockedBySelf);
  EXPECT_EQ(memo->DBTLock(kUnlock), 0);
  EXPECT_EQ(memo->DBTLock(kLockTest), code::kNotLocked);
  EXPECT_EQ(memo->DBTLock(7), code::kIllegalLockingAction);
  // The second lock and unlock pair comes from the kLockTest made with nothing held, which tries
  // the range and gives it back at once. The test made while holding the lock and the illegal type
  // 7 add no calls.
  EXPECT_EQ(Calls(), "lock 0+7FFF0000h; unlock 0+7FFF0000h; lock 0+7FFF0000h; unlock 0+7FFF0000h");
  EXPECT_EQ(Done(memo), 0);
  // No unlock comes before the close: the share slot goes with the handle, and HandleClosed only
  // brings the records into line.
  EXPECT_EQ(Calls(), "close");
}

TEST_P(MemoFileCallsTest, RefusedLockLeavesTheFlagClear) {
  auto memo = Init(2);
  ASSERT_EQ(memo->ErrorCode(), 0);
  // One foreign byte inside the range is enough to refuse the whole memo lock; the later hold on
  // 7FFEFFFFh checks the same at the other end.
  memory_.HoldForeignLock("T.DBT", 0, 1);
  EXPECT_EQ(memo->DBTLock(kLockOnce), code::kLocked);
  EXPECT_EQ(memo->DBTLock(kLockWait), code::kLocked);  // held forever: no wait can end
  EXPECT_EQ(memo->Locks().HoldsMemo(), false);
  memory_.ReleaseForeignLocks("T.DBT");
  memory_.HoldForeignLock("T.DBT", 0x7FFEFFFF, 1, 3);  // released after 3 attempts
  EXPECT_EQ(memo->DBTLock(kLockWait), 0);
  EXPECT_EQ(memo->Locks().HoldsMemo(), true);
  // A failed unlock still clears the flag.
  FaultDosServices faults(memory_);
  // This open succeeds although memo still holds the memo range, because the share test and slot
  // bytes lie above it.
  auto shared = Init(2, &faults);
  ASSERT_EQ(shared->ErrorCode(), 0);
  ASSERT_EQ(memo->DBTLock(kUnlock), 0);
  ASSERT_EQ(shared->DBTLock(kLockOnce), 0);
  // Armed only after the open, whose share test makes an unlock call of its own and would have
  // used up the fault.
  faults.FailCall(DosCallKind::kUnlock, 1, 6);
  EXPECT_EQ(shared->DBTLock(kUnlock), code::kLocked);
  EXPECT_EQ(shared->Locks().HoldsMemo(), false);
  EXPECT_EQ(shared->DBTLock(kUnlock), code::kNeverLockedBySelf);
  EXPECT_EQ(Done(shared), 0);
  EXPECT_EQ(Done(memo), 0);
}

TEST_P(MemoFileCallsTest, FailedStepsOfTheOpen) {
  struct Case {
    const char* what;
    uint16_t mode;
    DosCallKind kind;
    DosCode code;
    int16_t expected;
    bool open_after;  // the file is still open after the failed DBTInit
    int16_t done;
  };
  // A failed open or read passes its DOS code through, while a lock failure in the share test
  // becomes 540 whatever the code, here 1. Code 0 marks the row whose read succeeds but returns no
  // bytes, giving 516.
  const Case cases[] = {
      {"open", 2, DosCallKind::kOpen, 4, 4, false, 103},
      {"share test", 2, DosCallKind::kLock, 1, 540, false, 103},
      {"header read", 0, DosCallKind::kRead, 161, 161, true, 0},
      {"header read shared", 2, DosCallKind::kRead, 152, 152, true, 0},
      {"header read short", 2, DosCallKind::kRead, 0, 516, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultDosServices faults(memory_);
    if (c.code == 0) {
      faults.ShortenCall(c.kind, 1, 0);
    } else {
      faults.FailCall(c.kind, 1, c.code);
    }
    auto memo = Init(c.mode, &faults);
    EXPECT_EQ(memo->ErrorCode(), c.expected);
    EXPECT_EQ(memo->Status(), code::kDbtNotProperlyOpened);
    EXPECT_EQ(memo->ShareMode(), ShareMode::kNotOpen);
    EXPECT_EQ(memo->IsOpen(), c.open_after);
    EXPECT_EQ(memory_.OpenHandleCount(), c.open_after ? 1u : 0u);
    EXPECT_EQ(memo->DBTLock(kLockWait), code::kOperationFailed);
    faults.log().Clear();
    EXPECT_EQ(Done(memo), c.done);
    // After a failed header read the handle is left for Done to close. In the first two rows none
    // is open, so Done must make no DOS call at all.
    EXPECT_EQ(faults.log().Summary(), c.open_after ? "close" : "");
    EXPECT_EQ(memory_.OpenHandleCount(), 0u);
    EXPECT_EQ(heap_.InUse(), 0u);
  }
}

TEST_P(MemoFileCallsTest, FailedRefreshKeepsTheOldValue) {
  FaultDosServices faults(memory_);
  auto memo = Init(2, &faults);
  ASSERT_EQ(memo->ErrorCode(), 0);
  // The file already holds 99, so a 12 seen after the failures below proves that the old number
  // was kept and not read again.
  memory_.AddFile("T.DBT", MemoFileBytes(99, 2));
  faults.FailCall(DosCallKind::kSeek, 1, 6);
  EXPECT_EQ(memo->DBTRefresh(), 6);
  EXPECT_EQ(memo->ErrorCode(), 6);
  faults.FailCall(DosCallKind::kRead, 1, 161);
  EXPECT_EQ(memo->DBTRefresh(), 161);
  EXPECT_EQ(memo->NextFreeBlock(), 12);
  // Three bytes are one short of the number, so the read itself succeeds but the refresh answers
  // 516 before assigning.
  faults.ShortenCall(DosCallKind::kRead, 1, 3);
  EXPECT_EQ(memo->DBTRefresh(), 516);
  EXPECT_EQ(memo->NextFreeBlock(), 12);
  EXPECT_EQ(memo->DBTRefresh(), 0);
  EXPECT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(memo->NextFreeBlock(), 99);
  EXPECT_EQ(Done(memo), 0);
}

TEST_P(MemoFileCallsTest, DoneAnswersTheCloseAndReleasesTheCharge) {
  FaultDosServices faults(memory_);
  auto memo = Init(0, &faults);
  ASSERT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(heap_.InUse(), DBTFile::kSize);
  faults.FailCall(DosCallKind::kClose, 1, 160);
  // The close's code is handed back, yet a failed close does not keep the object or its charge
  // alive.
  EXPECT_EQ(Done(memo), 160);
  EXPECT_EQ(memo, nullptr);
  EXPECT_EQ(memory_.OpenHandleCount(), 0u);
  EXPECT_EQ(heap_.InUse(), 0u);
}

// Reports the error where the death test can match it, then ends with the error code as exit
// status. _exit does not flush stdio, hence the explicit flush.
void PrintRuntimeErrorAndExit(uint16_t code, CodeLocation where) {
  std::fprintf(stderr, "%s\n", RuntimeErrorLine(code, where).c_str());
  std::fflush(stderr);
  _exit(code);
}

TEST_P(MemoFileCallsTest, WithoutAPolicyAFailedCloseAfterFailedShareTestIsThe540OfTheOpen) {
  // The setter returns the policy it replaces, so this also checks that no earlier test left one
  // installed.
  ASSERT_EQ(SetRuntimeErrorPolicy(nullptr), nullptr);
  {
    FaultDosServices faults(memory_);
    faults.RefuseLocks();
    faults.FailCall(DosCallKind::kClose, 1, 6);
    auto memo = Init(2, &faults);
    EXPECT_EQ(memo->ErrorCode(), code::kLocked);
    // One close only: the failed one is not repeated while the open reports 540.
    EXPECT_EQ(faults.log().Count(DosCallKind::kClose), 1u);
  }
  // The block above has ended the first memo and then its faults; a fresh open on the plain DOS
  // shows that nothing stays locked.
  auto memo = Init(2);
  EXPECT_EQ(memo->ErrorCode(), 0);
  EXPECT_EQ(Done(memo), 0);
}

// EXPECT_EXIT runs the block in a child process, so the policy installed there does not reach
// other tests. Status 6 is the failed close's code, and 0004:0113 is the location that DBTInit
// hands to OpenEngineFile.
TEST_P(MemoFileCallsTest, FailedCloseAfterFailedShareTestStopsTheProgram) {
  EXPECT_EXIT(
      {
        SetRuntimeErrorPolicy(PrintRuntimeErrorAndExit);
        FaultDosServices faults(memory_);
        faults.RefuseLocks();
        faults.FailCall(DosCallKind::kClose, 1, 6);
        Init(2, &faults);
      },
      ::testing::ExitedWithCode(6), "Runtime error 6 at 0004:0113");
}

}  // namespace
}  // namespace agenda
