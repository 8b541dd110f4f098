#include "platform/dos_file.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/dos_error.h"
#include "platform/native_dos_services.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;

constexpr uint8_t kMode = kOpenReadWriteDenyNone;

std::string ReadThrough(DosServices& dos, const DosFile& file) {
  char bytes[16] = {};
  uint32_t done = 0;
  if (dos.SeekAndRead(file.Handle(), 0, bytes, sizeof bytes, &done) != 0) return "!";
  return std::string(bytes, done);
}

// Closes and opens again by the name bound once, as a commit that cannot
// duplicate the handle does.
TEST(DosFileTest, OpensByItsBoundNameAgainAfterAClose) {
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), "first");
  NativeDosServices dos;
  DosFile file;
  EXPECT_FALSE(file.IsOpen());
  file.Bind(dir.File("agendas.dbf"));
  ASSERT_EQ(file.Open(dos, kMode), 0);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(ReadThrough(dos, file), "first");

  EXPECT_EQ(file.Close(dos), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Handle(), kInvalidHandle);
  EXPECT_EQ(file.Name(), dir.File("agendas.dbf"));
  WriteWholeFile(dir.File("agendas.dbf"), "second");
  ASSERT_EQ(file.Open(dos, kMode), 0);
  EXPECT_EQ(ReadThrough(dos, file), "second");
  EXPECT_EQ(file.Close(dos), 0);
}

TEST(DosFileTest, AFailedOpenLeavesItNotOpen) {
  TempDir dir;
  NativeDosServices dos;
  DosFile file;
  file.Bind(dir.File("missing.dbf"));
  EXPECT_EQ(file.Open(dos, kMode), kDosFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Handle(), kInvalidHandle);
}

// A close the platform refused may have freed the number all the same; the
// next open, of any file, may be given it. The file must not keep it, or it
// would read and write that other file.
TEST(DosFileTest, AFailedCloseGivesUpTheHandle) {
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), "table");
  WriteWholeFile(dir.File("other.dbf"), "other");
  NativeDosServices native;
  FaultDosServices dos(native);
  DosFile file;
  file.Bind(dir.File("agendas.dbf"));
  ASSERT_EQ(file.Open(dos, kMode), 0);
  dos.FailCall(DosCallKind::kClose, 1, 160);
  EXPECT_EQ(file.Close(dos), 160);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Handle(), kInvalidHandle);

  DosFile other;
  other.Bind(dir.File("other.dbf"));
  ASSERT_EQ(other.Open(native, kMode), 0);
  EXPECT_EQ(ReadThrough(native, file), "!");
  EXPECT_EQ(other.Close(native), 0);
}

}  // namespace
}  // namespace agenda
