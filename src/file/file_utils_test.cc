#include "file/file_utils.h"

#include <string>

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

class CommitFileTest : public ::testing::Test {
 protected:
  CommitFileTest() : dos_(native_) {
    WriteWholeFile(dir_.File("agendas.dbf"), std::string(100, '.'));
    file_.name = dir_.File("AGENDAS.DBF");
  }

  void OpenLockAndWrite() {
    ASSERT_EQ(dos_.Open(file_.name, kMode, &file_.handle), 0);
    ASSERT_EQ(dos_.LockRegion(file_.handle, 36, 10), 0);
    ASSERT_EQ(dos_.Seek(file_.handle, 36), 0);
    uint32_t done = 0;
    ASSERT_EQ(dos_.Write(file_.handle, "*record*", 8, &done), 0);
    dos_.log().Clear();
  }

  uint32_t Position() {
    uint32_t position = 0;
    EXPECT_EQ(native_.GetPosition(file_.handle, &position), 0);
    return position;
  }

  TempDir dir_;
  NativeDosServices native_;
  FaultDosServices dos_;
  DosFile file_;
};

TEST_F(CommitFileTest, ClosesADuplicateAndKeepsHandlePositionAndLocks) {
  OpenLockAndWrite();
  const DosHandle handle = file_.handle;
  EXPECT_EQ(CommitFile(dos_, file_, kMode), 0);
  EXPECT_EQ(dos_.log().Summary(), "dup; close");
  EXPECT_EQ(file_.handle, handle);
  EXPECT_EQ(Position(), 44u);
  EXPECT_EQ(ProbeFromOtherStation(file_.name, {{40, 1}}), "H");  // the lock outlived the close
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")).substr(36, 8), "*record*");
  // The handle goes on working where it was.
  uint32_t done = 0;
  EXPECT_EQ(dos_.Write(file_.handle, "!", 1, &done), 0);
  EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")).substr(36, 9), "*record*!");
}

TEST_F(CommitFileTest, WithoutADuplicateReopensAtTheSamePosition) {
  OpenLockAndWrite();
  dos_.RefuseDuplicate();
  EXPECT_EQ(CommitFile(dos_, file_, kMode), 0);
  EXPECT_EQ(dos_.log().Summary(), "dup !4; tell; close; open " + file_.name + "; seek 44");
  EXPECT_TRUE(file_.IsOpen());
  EXPECT_EQ(Position(), 44u);
  EXPECT_EQ(ProbeFromOtherStation(file_.name, {{40, 1}}), "F");  // the old handle's locks went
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
      {"close of the handle", DosCallKind::kClose, 6, true, true},
      {"reopen", DosCallKind::kOpen, 4, true, false},
  };
  for (const Case& c : cases) {
    OpenLockAndWrite();
    const DosHandle handle = file_.handle;
    if (c.refuse_duplicate) dos_.RefuseDuplicate();
    dos_.FailCall(c.fail, 1, c.code);
    EXPECT_EQ(CommitFile(dos_, file_, kMode), c.code) << c.what;
    EXPECT_EQ(file_.IsOpen(), c.open_afterwards) << c.what;
    if (c.open_afterwards) {
      EXPECT_EQ(file_.handle, handle) << c.what;
    }
    dos_.ClearFaults();
    if (file_.IsOpen()) native_.Close(file_.handle);
    file_.handle = kInvalidHandle;
  }
}

TEST_F(CommitFileTest, ClosedHandleAnswers6) {
  file_.handle = 77;
  EXPECT_EQ(CommitFile(dos_, file_, kMode), 6);
  EXPECT_EQ(file_.handle, 77);
  EXPECT_EQ(dos_.log().Summary(), "dup !6; tell !6; close !6");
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
