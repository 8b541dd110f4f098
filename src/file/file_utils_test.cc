#include "file/file_utils.h"

#include <string>

#include "errors/error_codes.h"
#include "file/commit.h"
#include "file/locking.h"
#include "gtest/gtest.h"
#include "platform/native_dos_services.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/other_station.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ProbeFromOtherStation;
using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;

constexpr uint8_t kMode = kOpenReadWriteDenyNone;

// The commit as DOS makes it, by a duplicate's close (the services' own
// commit hidden, so that Windows takes this way too), and its fallback.
class CommitFileTest : public ::testing::Test {
 protected:
  CommitFileTest() : dos_(native_) {
    WriteWholeFile(dir_.File("agendas.dbf"), std::string(100, '.'));
    file_.Bind(dir_.File("AGENDAS.DBF"));
    dos_.HideCommit();
  }

  // Opens the file, takes a share slot and locks bytes 36 to 45 as the
  // range of record 1, and writes there.
  void OpenLockAndWrite() {
    ASSERT_EQ(file_.Open(dos_, kMode), 0);
    ASSERT_TRUE(locks_.TakeShareSlot());
    ASSERT_EQ(locks_.LockRecords(1, 36, 10, kLockOnce), 0);
    ASSERT_EQ(dos_.Seek(file_.Handle(), 36), 0);
    uint32_t done = 0;
    ASSERT_EQ(dos_.Write(file_.Handle(), "*record*", 8, &done), 0);
    dos_.log().Clear();
  }

  uint32_t Position() {
    uint32_t position = 0;
    EXPECT_EQ(native_.GetPosition(file_.Handle(), &position), 0);
    return position;
  }

  TempDir dir_;
  NativeDosServices native_;
  FaultDosServices dos_;
  DosFile file_;
  FileLocks locks_{dos_, file_};
};

TEST_F(CommitFileTest, ClosesADuplicateAndKeepsHandlePositionAndLocks) {
  OpenLockAndWrite();
  const DosHandle handle = file_.Handle();
  EXPECT_EQ(CommitFile(dos_, file_, kMode, locks_), 0);
  EXPECT_EQ(dos_.log().Summary(), "dup; close");
  EXPECT_EQ(file_.Handle(), handle);
  EXPECT_EQ(Position(), 44u);
  // The locks outlived the close.
  EXPECT_EQ(ProbeFromOtherStation(file_.Name(), {{40, 1}, {kShareSlotOffset, 1}}), "HH");
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")).substr(36, 8), "*record*");
  // The handle goes on working where it was.
  uint32_t done = 0;
  EXPECT_EQ(dos_.Write(file_.Handle(), "!", 1, &done), 0);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")).substr(36, 9), "*record*!");
}

TEST_F(CommitFileTest, WithoutADuplicateReopensAtTheSamePosition) {
  OpenLockAndWrite();
  dos_.RefuseDuplicate();
  EXPECT_EQ(CommitFile(dos_, file_, kMode, locks_), 0);
  EXPECT_EQ(dos_.log().Summary(),
            "dup !4; tell; close; open " + file_.Name() +
                "; lock 7FFF0065h+1; unlock 7FFF0065h+1; lock 7FFF0001h+1; lock 36+10; seek 44");
  EXPECT_TRUE(file_.IsOpen());
  EXPECT_EQ(Position(), 44u);
  // The old handle's locks went with its close, and the new one took them
  // back: the share slot by a share test, the record's range with one try.
  EXPECT_EQ(ProbeFromOtherStation(file_.Name(), {{40, 1}, {kShareSlotOffset, 1}}), "HH");
  EXPECT_EQ(locks_.ShareSlot(), 0);
  EXPECT_EQ(locks_.LockedRecord(), 1);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")).substr(36, 8), "*record*");
}

TEST_F(CommitFileTest, AnswersTheCodeOfTheFailingCall) {
  struct Case {
    const char* what;
    DosCallKind fail;  // after a refused duplicate
    DosCode code;
    bool refuse_duplicate;
    bool open_afterwards;
  } cases[] = {
      {"close of the duplicate", DosCallKind::kClose, 160, false, true},
      {"close of the handle", DosCallKind::kClose, 6, true, false},
      {"reopen", DosCallKind::kOpen, 4, true, false},
  };
  for (const Case& c : cases) {
    OpenLockAndWrite();
    const DosHandle handle = file_.Handle();
    if (c.refuse_duplicate) dos_.RefuseDuplicate();
    dos_.FailCall(c.fail, 1, c.code);
    EXPECT_EQ(CommitFile(dos_, file_, kMode, locks_), c.code) << c.what;
    EXPECT_EQ(file_.IsOpen(), c.open_afterwards) << c.what;
    if (c.open_afterwards) {
      EXPECT_EQ(file_.Handle(), handle) << c.what;
    } else {
      // Whatever the close answered, the number is no longer ours, and
      // neither is any lock.
      EXPECT_EQ(locks_.ShareSlot(), kShareSlots) << c.what;
      EXPECT_EQ(locks_.HeldBesidesShareSlot(), 0) << c.what;
    }
    dos_.ClearFaults();
    if (file_.IsOpen()) file_.Close(native_);
    locks_.HandleClosed();
  }
}

// A range another station was granted the moment the close gave it back is
// not ours any more: the commit answers 540 and holds no more than it could
// take back.
TEST_F(CommitFileTest, ReopenThatCannotTakeBackARangeAnswers540) {
  OpenLockAndWrite();
  dos_.RefuseDuplicate();
  // The share test's byte and the slot are granted; the record's range not.
  dos_.FailCall(DosCallKind::kLock, 3, 33);
  EXPECT_EQ(CommitFile(dos_, file_, kMode, locks_), code::kLocked);
  EXPECT_TRUE(file_.IsOpen());
  EXPECT_EQ(locks_.ShareSlot(), 0);
  EXPECT_EQ(locks_.LockedRecord(), 0);
  EXPECT_EQ(ProbeFromOtherStation(file_.Name(), {{40, 1}, {kShareSlotOffset, 1}}), "FH");
  dos_.ClearFaults();
  file_.Close(native_);
}

// A handle closed behind the file's back (the number no longer names an
// open file): every call on it is refused, and the file lets it go.
TEST_F(CommitFileTest, ClosedHandleAnswers6) {
  ASSERT_EQ(file_.Open(native_, kMode), 0);
  ASSERT_EQ(native_.Close(file_.Handle()), 0);
  EXPECT_EQ(CommitFile(dos_, file_, kMode, locks_), 6);
  EXPECT_EQ(file_.Handle(), kInvalidHandle);
  EXPECT_EQ(dos_.log().Summary(), "dup !6; tell !6; close !6");
}

// The system's own commit where it has one: on Windows FlushFileBuffers
// alone, no duplicate made and closed; on Linux the duplicate's close. The
// handle keeps its number, its position and its locks either way.
TEST(CommitFileNativeTest, CommitsThroughTheSystemsOwnCall) {
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), std::string(100, '.'));
  NativeDosServices native;
  FaultDosServices dos(native);
  DosFile file;
  file.Bind(dir.File("AGENDAS.DBF"));
  FileLocks locks(dos, file);
  ASSERT_EQ(file.Open(dos, kMode), 0);
  ASSERT_TRUE(locks.TakeShareSlot());
  ASSERT_EQ(locks.LockRecords(1, 36, 10, kLockOnce), 0);
  uint32_t done = 0;
  ASSERT_EQ(dos.Seek(file.Handle(), 36), 0);
  ASSERT_EQ(dos.Write(file.Handle(), "*record*", 8, &done), 0);
  const DosHandle handle = file.Handle();
  dos.log().Clear();
  EXPECT_EQ(CommitFile(dos, file, kMode, locks), 0);
#ifdef _WIN32
  EXPECT_EQ(dos.log().Summary(), "commit");
#else
  EXPECT_EQ(dos.log().Summary(), "dup; close");
#endif
  EXPECT_EQ(file.Handle(), handle);
  uint32_t position = 0;
  EXPECT_EQ(native.GetPosition(handle, &position), 0);
  EXPECT_EQ(position, 44u);
  EXPECT_EQ(ProbeFromOtherStation(file.Name(), {{40, 1}, {kShareSlotOffset, 1}}), "HH");
  EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")).substr(36, 8), "*record*");
  file.Close(dos);
  locks.HandleClosed();
}

TEST(FileExistsTest, AnswersWhetherTheFileOpensAndAbsorbsErrors) {
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), "x");
  WriteWholeFile(dir.File("readonly.dbf"), "x");
  ASSERT_TRUE(testing::MakeReadOnly(dir.File("readonly.dbf")));
  ASSERT_TRUE(testing::MakeDirectory(dir.File("sub")));
  NativeDosServices native;
  struct Case {
    std::string name;
    uint8_t mode;
    bool exists;
  } cases[] = {
      {dir.File("agendas.dbf"), kMode, true},   {dir.File("AGENDAS.DBF"), kMode, true},
      {dir.File("missing.dbf"), kMode, false},  {dir.File("nodir/agendas.dbf"), kMode, false},
      {dir.File("readonly.dbf"), kMode, false},  // even for root
      {dir.File("readonly.dbf"), 0x40, true},   {dir.File("sub"), kMode, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(native, c.name, c.mode), c.exists) << c.name;

  FaultDosServices faulty(native);
  faulty.FailCall(DosCallKind::kClose, 1, 160);
  EXPECT_TRUE(FileExists(faulty, dir.File("agendas.dbf"), kMode));
  EXPECT_EQ(faulty.log().Summary({DosCallKind::kClose}), "close !160");
}

TEST(FileExistsTest, LeavesNoHandleOpen) {
  MemoryDosServices memory;
  memory.AddFile("agendas.dbf", "x");
  EXPECT_TRUE(FileExists(memory, "AGENDAS.DBF", kMode));
  EXPECT_EQ(memory.OpenHandleCount(), 0u);
  EXPECT_EQ(memory.log().Summary(), "open AGENDAS.DBF; close");
}

}  // namespace
}  // namespace agenda
