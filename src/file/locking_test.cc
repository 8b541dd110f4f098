#include "file/locking.h"

#include <string>
#include <utility>
#include <vector>

#include "errors/error_codes.h"
#include "file/lock_range.h"
#include "file/table_file.h"
#include "file/table_file_test_peer.h"
#include "gtest/gtest.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/locking_test_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using testing::TableBuilder;

using testing::kHeaderLength;
using testing::kRecordLength;
using testing::LockingTest;
using testing::OpenHandleCount;
using testing::ProbeFromOtherStation;
using testing::Range;
using testing::SmallTable;

constexpr uint16_t kEveryLockType[] = {0, 1, 2, 3, 9};

// The table file's locks as the bits 2 (the NrRecs bytes) and 4 (a record
// range).
int LockStateBits(const DBFFile& file) {
  return (file.Locks().HoldsNrRecs() ? 2 : 0) | (file.Locks().LockedRecord() != 0 ? 4 : 0);
}

TEST_F(LockingTest, FileSharingIsAvailableOnLinux) {
  EXPECT_TRUE(ShareAvailable(dos_, path_));
  EXPECT_TRUE(ShareAvailable(dos_, "AGENDAS.DBF"));
}

TEST_F(LockingTest, SharedOpenHoldsItsSlotAndTheMapIsExact) {
  auto file = Open();
  ASSERT_EQ(file->ErrorCode(), 0);
  EXPECT_EQ(file->Locks().ShareSlot(), 0);
  // Slot 0 stays locked; the share-test byte and the NrRecs bytes are free
  // again once the open is done.
  EXPECT_EQ(
      ProbeFromOtherStation(
          path_, {{0x7FFF0000, 1}, {0x7FFF0001, 1}, {0x7FFF0002, 1}, {0x7FFF0065, 1}, {4, 4}}),
      "FHFFF");

  ASSERT_EQ(file->LockNrRecs(kLockOnce), 0);
  EXPECT_EQ(ProbeFromOtherStation(path_, {{3, 1}, {4, 1}, {7, 1}, {8, 1}}), "FHHF");
  ASSERT_EQ(file->LockNrRecs(kUnlock), 0);

  // Record 2: bytes 65 + 11 to 65 + 21.
  ASSERT_EQ(file->LockRecordRange(2, 1, kLockOnce), 0);
  const uint32_t second = kHeaderLength + kRecordLength;
  EXPECT_EQ(ProbeFromOtherStation(path_, {{second - 1, 1},
                                          {second, 1},
                                          {second + kRecordLength - 1, 1},
                                          {second + kRecordLength, 1},
                                          {4, 4}}),
            "FHHFF");
  ASSERT_EQ(file->LockRecordRange(0, 0, kUnlock), 0);
  EXPECT_EQ(ProbeFromOtherStation(path_, {{second, kRecordLength}}), "F");

  // Two records from record 2.
  ASSERT_EQ(file->LockRecordRange(2, 2, kLockWait), 0);
  EXPECT_EQ(ProbeFromOtherStation(
                path_, {{second + 2 * kRecordLength - 1, 1}, {second + 2 * kRecordLength, 1}}),
            "HF");
  ASSERT_EQ(file->LockRecordRange(0, 0, kUnlock), 0);
  Close(file);
  EXPECT_EQ(ProbeFromOtherStation(path_, {{0x7FFF0001, 1}}), "F");  // the close freed the slot
}

TEST_F(LockingTest, HundredSharedOpensHoldHundredSlotsAndTheNextIsRefused) {
  std::vector<std::unique_ptr<DBFFile>> files;
  for (int16_t i = 0; i < kShareSlots; ++i) {
    files.push_back(Open());
    ASSERT_EQ(files.back()->ErrorCode(), 0);
    EXPECT_EQ(files.back()->Locks().ShareSlot(), i);  // lowest free slot first
  }
  std::vector<Range> slots;
  slots.reserve(101);
  for (uint32_t n = 0; n < 100; ++n) slots.push_back({kShareSlotOffset + n, 1});
  slots.push_back({kShareTestOffset, 1});
  EXPECT_EQ(ProbeFromOtherStation(path_, slots), std::string(100, 'H') + "F");

  const int descriptors = OpenHandleCount();
  auto refused = Open();
  EXPECT_EQ(refused->ErrorCode(), code::kLocked);
  EXPECT_EQ(refused->Locks().ShareSlot(), kShareSlots);
  EXPECT_FALSE(refused->IsOpen());
  EXPECT_EQ(OpenHandleCount(), descriptors);  // its file was closed again
  EXPECT_NE(refused->Status(), code::kProperlyOpened);
  const int16_t result = DBFFile::DBFFileClose(refused);
  EXPECT_EQ(result, code::kDbfNotProperlyOpened);

  // A single-user open needs no slot.
  auto single = Open(0);
  EXPECT_EQ(single->ErrorCode(), 0);
  Close(single);

  for (auto& file : files) Close(file);
  EXPECT_EQ(heap_.InUse(), 0u);
}

TEST_F(LockingTest, LockOfNoBytesLocksNothing) {
  auto file = Open();
  ASSERT_EQ(file->ErrorCode(), 0);
  ASSERT_EQ(file->LockRecordRange(2, 0, kLockOnce), 0);
  EXPECT_EQ(file->Locks().LockedRecord(), 2);
  // Nothing from record 2 to the end of all files is held.
  const uint32_t second = kHeaderLength + kRecordLength;
  EXPECT_EQ(ProbeFromOtherStation(path_, {{second, 1}, {second, 0x7FFF0000 - second}}), "FF");
  EXPECT_EQ(file->LockRecordRange(0, 0, kUnlock), 0);
  EXPECT_EQ(LockRange(dos_, DBFFileTestPeer::File(*file), kLockTest, second, 0), code::kNotLocked);
  Close(file);
}

// One failed unlock (ENOLCK answers 36) costs nothing beyond its record: the
// file no longer believes it holds the range, the next lock is granted, and
// the range the platform still held is given back before that lock, as
// another station sees.
TEST_F(LockingTest, FailedUnlockLeavesNoLockBehindPastTheNextLock) {
  struct Case {
    const char* what;
    int32_t next;  // the record locked after the failed unlock of record 1
  };
  const Case cases[] = {{"another record", 2}, {"the same record", 1}};
  const uint32_t first = kHeaderLength;
  const uint32_t second = kHeaderLength + kRecordLength;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultDosServices faults(dos_);
    auto file =
        DBFFile::DBFFileOpen(faults, heap_, path_, OpenMode::kShared, kOpenReadWriteDenyNone);
    ASSERT_EQ(file->ErrorCode(), 0);
    ASSERT_EQ(file->LockRecordRange(1, 1, kLockWait), 0);
    faults.FailCall(DosCallKind::kUnlock, 1, 36);
    EXPECT_EQ(file->LockRecordRange(1, 1, kUnlock), code::kLocked);
    EXPECT_EQ(LockStateBits(*file), 0);
    // The failed call was not made: the kernel still holds record 1, and the
    // file knows it must give the range back.
    EXPECT_EQ(file->Locks().HeldBesidesShareSlot(), 1);
    EXPECT_EQ(ProbeFromOtherStation(path_, {{first, kRecordLength}}), "H");

    EXPECT_EQ(file->LockRecordRange(c.next, 1, kLockWait), 0);
    EXPECT_EQ(file->Locks().LockedRecord(), c.next);
    const std::string held = c.next == 1 ? "HF" : "FH";
    EXPECT_EQ(ProbeFromOtherStation(path_, {{first, kRecordLength}, {second, kRecordLength}}),
              held);
    EXPECT_EQ(file->LockRecordRange(c.next, 1, kUnlock), 0);
    EXPECT_EQ(ProbeFromOtherStation(path_, {{first, kRecordLength}, {second, kRecordLength}}),
              "FF");
    Close(file);
  }
}

// The same for the NrRecs bytes: their failed unlock is given back at the
// next lock.
TEST_F(LockingTest, FailedUnlockOfTheRecordCountIsGivenBackAtTheNextLock) {
  FaultDosServices faults(dos_);
  auto file = DBFFile::DBFFileOpen(faults, heap_, path_, OpenMode::kShared, kOpenReadWriteDenyNone);
  ASSERT_EQ(file->ErrorCode(), 0);
  ASSERT_EQ(file->LockNrRecs(kLockWait), 0);
  faults.FailCall(DosCallKind::kUnlock, 1, 36);
  EXPECT_EQ(file->LockNrRecs(kUnlock), code::kLocked);
  EXPECT_EQ(ProbeFromOtherStation(path_, {{kNrRecsOffset, kNrRecsLength}}), "H");
  ASSERT_EQ(file->LockRecordRange(3, 1, kLockOnce), 0);
  EXPECT_EQ(ProbeFromOtherStation(path_, {{kNrRecsOffset, kNrRecsLength}}), "F");
  EXPECT_EQ(file->LockRecordRange(3, 1, kUnlock), 0);
  Close(file);
}

// A failed unlock whose retry fails too leaves its range beside the lock
// granted after it. Its next retry must wait until that lock is given back:
// the unlock would drop it, and another station would find bytes free that
// this file counts as held.
TEST_F(LockingTest, StaleRangeIsNotGivenBackWhileTheSameBytesAreHeldAgain) {
  struct Case {
    const char* what;
    bool records;  // the record range fails, else the record-count bytes
  };
  const Case cases[] = {{"the record-count bytes", false}, {"a record", true}};
  const uint32_t second = kHeaderLength + kRecordLength;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultDosServices faults(dos_);
    auto file =
        DBFFile::DBFFileOpen(faults, heap_, path_, OpenMode::kShared, kOpenReadWriteDenyNone);
    ASSERT_EQ(file->ErrorCode(), 0);
    auto lock = [&](uint16_t type) {
      return c.records ? file->LockRecordRange(2, 1, type) : file->LockNrRecs(type);
    };
    const Range bytes =
        c.records ? Range{second, kRecordLength} : Range{kNrRecsOffset, kNrRecsLength};
    ASSERT_EQ(lock(kLockWait), 0);
    faults.FailCall(DosCallKind::kUnlock, 1, 36);
    EXPECT_EQ(lock(kUnlock), code::kLocked);
    // The retry before the next lock fails as well; the lock is granted.
    faults.FailCall(DosCallKind::kUnlock, 1, 36);
    ASSERT_EQ(lock(kLockWait), 0);
    EXPECT_EQ(ProbeFromOtherStation(path_, {bytes}), "H");
    // The lock of the other kind retries what is stale, and must leave the
    // bytes held.
    if (c.records) {
      ASSERT_EQ(file->LockNrRecs(kLockWait), 0);
    } else {
      ASSERT_EQ(file->LockRecordRange(3, 1, kLockWait), 0);
    }
    EXPECT_EQ(ProbeFromOtherStation(path_, {bytes}), "H");
    // Once given back, nothing stays behind past the next lock.
    EXPECT_EQ(lock(kUnlock), 0);
    if (c.records) {
      EXPECT_EQ(file->LockNrRecs(kUnlock), 0);
      ASSERT_EQ(file->LockNrRecs(kLockWait), 0);
      EXPECT_EQ(file->LockNrRecs(kUnlock), 0);
    } else {
      EXPECT_EQ(file->LockRecordRange(3, 1, kUnlock), 0);
      ASSERT_EQ(file->LockRecordRange(3, 1, kLockWait), 0);
      EXPECT_EQ(file->LockRecordRange(3, 1, kUnlock), 0);
    }
    EXPECT_EQ(ProbeFromOtherStation(path_, {bytes}), "F");
    EXPECT_EQ(file->Locks().HeldBesidesShareSlot(), 0);
    Close(file);
  }
}

// A table past 2 GiB: a record whose bytes reach the share slots or the
// share-test byte is never locked (another station's slot would make the wait
// last for ever), and the records around it are. A lock needs no bytes: the
// file holds only the first record.
TEST_F(LockingTest, NoRecordLockCoversTheLockMap) {
  constexpr uint32_t kLength = 65535;
  TableBuilder table({{"A", 'C', 255, 0}});
  table.RawRecord(std::string(kLength, ' ')).HeaderRecordCount(32800).RecordLength(kLength);
  table.WriteTo(path_);
  // 65 + 32767 x 65535 = 7FFE8042h: record 32768 spans 7FFE8042h..7FFF8040h.
  const uint32_t header = table.header_length();
  ASSERT_EQ(header, kHeaderLength);
  struct Case {
    int32_t record;
    int16_t answer;
  };
  const Case cases[] = {{32767, 0}, {32768, code::kRecordOutOfRange}, {32769, 0}};
  FaultDosServices faults(dos_);
  auto file = DBFFile::DBFFileOpen(faults, heap_, path_, OpenMode::kShared, kOpenReadWriteDenyNone);
  ASSERT_EQ(file->ErrorCode(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    faults.log().Clear();
    for (uint16_t type : {kLockWait, kLockOnce, kLockTest}) {
      const int16_t expected = type == kLockTest && c.answer == 0 ? code::kNotLocked : c.answer;
      EXPECT_EQ(file->LockRecordRange(c.record, 1, type), expected);
      if (type != kLockTest && c.answer == 0) {
        EXPECT_EQ(file->LockRecordRange(c.record, 1, kUnlock), 0);
      }
    }
    const size_t locks =
        faults.log().Count(DosCallKind::kLock) + faults.log().Count(DosCallKind::kLockWait);
    EXPECT_EQ(locks, c.answer == 0 ? size_t{3} : size_t{0});
  }
  EXPECT_EQ(file->LockRecordRange(32760, 10, kLockOnce), code::kRecordOutOfRange);
  EXPECT_EQ(file->Locks().LockedRecord(), 0);
  Close(file);
}

TEST_F(LockingTest, UnknownLockTypeIsIllegal) {
  auto file = Open();
  ASSERT_EQ(file->ErrorCode(), 0);
  for (uint16_t type : {uint16_t{4}, uint16_t{9}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(LockRange(dos_, DBFFileTestPeer::File(*file), type, 0, 10),
              code::kIllegalLockingAction);
  }
  Close(file);
}

// The answers of LockNrRecs and LockRecordRange in every state, checked also
// against the locks really held, seen through a second handle (open-file-
// description locks conflict between handles of one process as DOS locks do).
TEST_F(LockingTest, LockOperationsAnswerInEveryState) {
  enum Op { kNrRecs, kRecords };
  enum State { kNone, kNrRecsHeld, kRecordHeld, kBothHeld };
  struct Case {
    State state;
    Op op;
    uint16_t type;
    int16_t expected;
    uint8_t lock_state_after;
    int32_t locked_record_after;
  };
  const Case cases[] = {
      {kNone, kNrRecs, 0, 0, 2, 0},          {kNone, kNrRecs, 1, 0, 2, 0},
      {kNone, kNrRecs, 2, 545, 0, 0},        {kNone, kNrRecs, 3, 546, 0, 0},
      {kNone, kNrRecs, 9, 547, 0, 0},        {kNone, kRecords, 0, 0, 4, 2},
      {kNone, kRecords, 1, 0, 4, 2},         {kNone, kRecords, 2, 545, 0, 0},
      {kNone, kRecords, 3, 546, 0, 0},       {kNone, kRecords, 9, 547, 0, 0},
      {kNrRecsHeld, kNrRecs, 0, 541, 2, 0},  {kNrRecsHeld, kNrRecs, 1, 541, 2, 0},
      {kNrRecsHeld, kNrRecs, 2, 0, 0, 0},    {kNrRecsHeld, kNrRecs, 3, 544, 2, 0},
      {kNrRecsHeld, kRecords, 0, 0, 6, 2},   {kNrRecsHeld, kRecords, 2, 545, 2, 0},
      {kNrRecsHeld, kRecords, 3, 544, 2, 0}, {kRecordHeld, kNrRecs, 0, 0, 6, 1},
      {kRecordHeld, kNrRecs, 2, 545, 4, 1},  {kRecordHeld, kNrRecs, 3, 546, 4, 1},
      {kRecordHeld, kRecords, 0, 542, 4, 1}, {kRecordHeld, kRecords, 1, 542, 4, 1},
      {kRecordHeld, kRecords, 2, 0, 0, 0},   {kRecordHeld, kRecords, 3, 542, 4, 1},
      {kBothHeld, kNrRecs, 0, 541, 6, 1},    {kBothHeld, kNrRecs, 2, 0, 4, 1},
      {kBothHeld, kNrRecs, 3, 544, 6, 1},    {kBothHeld, kRecords, 1, 542, 6, 1},
      {kBothHeld, kRecords, 2, 0, 2, 0},     {kBothHeld, kRecords, 3, 542, 6, 1},
  };
  auto observer = Open();
  ASSERT_EQ(observer->ErrorCode(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "state " << c.state << " op " << c.op << " type " << c.type);
    auto file = Open();
    ASSERT_EQ(file->ErrorCode(), 0);
    if (c.state == kNrRecsHeld || c.state == kBothHeld) {
      ASSERT_EQ(file->LockNrRecs(0), 0);
    }
    if (c.state == kRecordHeld || c.state == kBothHeld) {
      ASSERT_EQ(file->LockRecordRange(1, 1, 0), 0);
    }
    const int16_t answer =
        c.op == kNrRecs ? file->LockNrRecs(c.type) : file->LockRecordRange(2, 1, c.type);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(LockStateBits(*file), c.lock_state_after);
    EXPECT_EQ(file->Locks().LockedRecord(), c.locked_record_after);
    // The kernel holds exactly what the state says.
    const bool nr_recs = file->Locks().HoldsNrRecs();
    EXPECT_EQ(
        LockRange(dos_, DBFFileTestPeer::File(*observer), kLockTest, kNrRecsOffset, kNrRecsLength),
        nr_recs ? code::kLocked : code::kNotLocked);
    for (int32_t n = 1; n <= 2; ++n) {
      const bool held = file->Locks().LockedRecord() == n;
      EXPECT_EQ(observer->LockRecordRange(n, 1, kLockTest), held ? code::kLocked : code::kNotLocked)
          << "record " << n;
    }
    Close(file);
  }
  Close(observer);
}

TEST_F(LockingTest, SingleUserLockOperationsAnswerMinusOne) {
  auto file = Open(0);
  ASSERT_EQ(file->ErrorCode(), 0);
  EXPECT_EQ(file->ShareMode(), ShareMode::kSingleUser);
  for (uint16_t type : kEveryLockType) {
    EXPECT_EQ(file->LockNrRecs(type), code::kOperationFailed);
    EXPECT_EQ(file->LockRecordRange(1, 1, type), code::kOperationFailed);
  }
  EXPECT_EQ(file->Locks().HeldBesidesShareSlot(), 0);
  EXPECT_EQ(ProbeFromOtherStation(path_, {{0, 0x7FFFFFFF}}), "F");
  Close(file);
}

// ---------------------------------------------------------------------------
// Share detection and the lock primitive, through the doubles.

TEST(ShareAvailableTest, AsksAboutTheDriveOfTheDirectoryPart) {
  struct Case {
    std::string name;
    uint8_t drive;
    std::string directory;
  };
  const std::string long_directory = "C:\\" + std::string(76, 'D');  // 79 characters
  const Case cases[] = {
      {"AGENDAS.DBF", 0, ""},
      {"C:AGENDAS.DBF", 3, "C:"},
      {"c:\\DATA\\AGENDAS.DBF", 3, "c:\\DATA\\"},
      {"A:\\AGENDAS.DBF", 1, "A:\\"},
      {"z:\\X.DBF", 26, "z:\\"},
      {"\\DATA\\AGENDAS.DBF", 0, "\\DATA\\"},
      {"DATA\\AGENDAS.DBF", 0, "DATA\\"},
      {"DATA\\C:\\AGENDAS.DBF", 0, "DATA\\C:\\"},
      {"1:\\AGENDAS.DBF", 0, "1:\\"},
      {"/tmp/dir/agendas.dbf", 0, "/tmp/dir/"},
      // Only the first 79 characters are looked at: the separator after
      // them does not count.
      {long_directory + "\\AGENDAS.DBF", 3, "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDosServices dos;
    dos.SetFileSharingInstalled(false);
    EXPECT_FALSE(ShareAvailable(dos, c.name));
    const std::vector<DosCall> asked = dos.log().Of(DosCallKind::kIsDriveRemote);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].offset, c.drive);
    EXPECT_EQ(asked[0].name, c.directory);
  }
}

TEST(ShareAvailableTest, RemoteDriveOrInstalledSharingMeansShared) {
  struct Case {
    bool remote;
    bool query_fails;
    bool sharing;
    bool expected;
    const char* calls;
  };
  const Case cases[] = {
      {true, false, false, true, "remote"},
      {true, false, true, true, "remote"},
      {false, false, true, true, "remote; sharing"},
      {false, false, false, false, "remote; sharing"},
      // A drive the query does not know is asked about no further: the
      // sharing check decides.
      {true, true, false, false, "remote !15; sharing"},
      {true, true, true, true, "remote !15; sharing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    MemoryDosServices memory;
    memory.SetDriveRemote(c.remote);
    memory.SetFileSharingInstalled(c.sharing);
    FaultDosServices faults(memory);
    if (c.query_fails) faults.FailCall(DosCallKind::kIsDriveRemote, 1, 15);
    EXPECT_EQ(ShareAvailable(faults, "Q:\\AGENDAS.DBF"), c.expected);
    EXPECT_EQ(faults.log().Summary(), c.calls);
  }
}

TEST(LockRangeTest, EachTypeMakesItsCallsAndMapsTheAnswer) {
  struct Case {
    uint16_t type;
    bool held_by_other;  // another station holds the range (forever)
    DosCode fault;       // the first call answers this instead (0: none)
    int16_t expected;
    const char* calls;
  };
  const Case cases[] = {
      {0, false, 0, 0, "lockwait 100+20"},
      {0, true, 0, 540, "lockwait 100+20 !33"},
      {0, false, 36, 540, "lockwait 100+20 !36"},
      {1, false, 0, 0, "lock 100+20"},
      {1, true, 0, 540, "lock 100+20 !33"},
      {1, false, 6, 540, "lock 100+20 !6"},
      {2, false, 0, 0, "unlock 100+20"},
      {2, false, 6, 540, "unlock 100+20 !6"},
      {3, false, 0, 546, "lock 100+20; unlock 100+20"},
      {3, true, 0, 540, "lock 100+20 !33"},
      {3, false, 36, 546, "lock 100+20 !36"},
      {4, false, 0, 547, ""},
      {9, true, 0, 547, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " " << c.calls);
    MemoryDosServices memory;
    memory.AddFile("T.DBF", "x");
    DosFile file;
    file.Bind("T.DBF");
    ASSERT_EQ(file.Open(memory, kOpenReadWriteDenyNone), 0);
    if (c.held_by_other) memory.HoldForeignLock("T.DBF", 110, 1);
    if (c.type == kUnlock && c.fault == 0) {
      ASSERT_EQ(memory.LockRegion(file.Handle(), 100, 20), 0);
    }
    FaultDosServices faults(memory);
    if (c.fault != 0) faults.FailAnyCall(1, c.fault);
    EXPECT_EQ(LockRange(faults, file, c.type, 100, 20), c.expected);
    EXPECT_EQ(faults.log().Summary(), c.calls);
    // Granted locks are held, and a test leaves nothing behind.
    const bool ours = c.expected == 0 && (c.type == kLockWait || c.type == kLockOnce);
    EXPECT_EQ(memory.LockCount("T.DBF"), (ours ? 1u : 0u) + (c.held_by_other ? 1u : 0u));
  }
}

TEST(LockRangeTest, ShareTestAsksForTheExactBytes) {
  MemoryDosServices memory;
  memory.AddFile("T.DBF", "x");
  DosFile file;
  file.Bind("T.DBF");
  ASSERT_EQ(file.Open(memory, kOpenReadWriteDenyNone), 0);
  memory.HoldForeignLock("T.DBF", kShareSlotOffset, 2);
  memory.log().Clear();
  int16_t slot = -1;
  EXPECT_TRUE(ShareTest(memory, file, &slot));
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(memory.log().Summary(),
            "lock 7FFF0065h+1; unlock 7FFF0065h+1; lock 7FFF0001h+1 !33; "
            "lock 7FFF0002h+1 !33; lock 7FFF0003h+1");
  EXPECT_TRUE(memory.IsLocked("T.DBF", kShareSlotOffset + 2, 1));
  EXPECT_FALSE(memory.IsLocked("T.DBF", kShareTestOffset, 1));

  // Another station holds the share-test byte for its own test: locking
  // works, and its byte is not unlocked.
  DosFile second;
  second.Bind("T.DBF");
  ASSERT_EQ(second.Open(memory, kOpenReadWriteDenyNone), 0);
  memory.HoldForeignLock("T.DBF", kShareTestOffset, 1);
  memory.log().Clear();
  int16_t other = -1;
  EXPECT_TRUE(ShareTest(memory, second, &other));
  EXPECT_EQ(other, 3);
  EXPECT_EQ(memory.log().Summary(),
            "lock 7FFF0065h+1 !33; lock 7FFF0001h+1 !33; lock 7FFF0002h+1 !33; "
            "lock 7FFF0003h+1 !33; lock 7FFF0004h+1");
  EXPECT_TRUE(memory.IsLocked("T.DBF", kShareTestOffset, 1));
}

// The record unlock gives back the range it kept from its lock instead of
// working it out again from the record numbers: it must ask for exactly what
// LockRange asks for the records locked.
TEST(RecordUnlockTest, AsksWhatLockRangeAsksForTheRecordsLocked) {
  const struct {
    int32_t first;
    int32_t count;
  } cases[] = {{1, 1}, {2, 2}, {3, 1}, {2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "records " << c.first << "+" << c.count);
    MemoryDosServices memory;
    memory.AddFile("T.DBF", SmallTable().Build());
    BudgetHeap heap(1 << 20);
    auto file =
        DBFFile::DBFFileOpen(memory, heap, "T.DBF", OpenMode::kShared, kOpenReadWriteDenyNone);
    ASSERT_EQ(file->ErrorCode(), 0);
    const uint32_t offset = kHeaderLength + static_cast<uint32_t>(c.first - 1) * kRecordLength;
    const uint32_t length = static_cast<uint32_t>(c.count) * kRecordLength;

    ASSERT_EQ(file->LockRecordRange(c.first, c.count, kLockOnce), 0);
    memory.log().Clear();
    const int16_t kept = file->LockRecordRange(0, 0, kUnlock);
    const std::string kept_calls = memory.log().Summary();
    const bool kept_left_locked = length > 0 && memory.IsLocked("T.DBF", offset, length);

    ASSERT_EQ(LockRange(memory, DBFFileTestPeer::File(*file), kLockOnce, offset, length), 0);
    memory.log().Clear();
    const int16_t plain = LockRange(memory, DBFFileTestPeer::File(*file), kUnlock, offset, length);
    EXPECT_EQ(memory.log().Summary(), kept_calls);
    EXPECT_EQ(plain, kept);
    EXPECT_FALSE(kept_left_locked);
    EXPECT_EQ(file->Locks().LockedRecord(), 0);
    const int16_t result = DBFFile::DBFFileClose(file);
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
}  // namespace agenda
