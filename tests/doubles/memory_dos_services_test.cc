/*
 * Checks the in-memory DOS services through their public calls: names, result codes, positions,
 * handle limits, locks, stations, the call log and removed files. Tests build their own
 * MemoryDosServices, so no state passes from one to the next. The last test runs Transcript over
 * both the double and the native layer and holds both to one literal string, which ties the double
 * to real file behaviour. Result codes are written as plain numbers, such as 2 for a missing file
 * and 33 for a lock conflict.
 */
#include "tests/doubles/memory_dos_services.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/native_dos_services.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::TempDir;
using ::agenda::testing::WriteWholeFile;

// This mode asks for write access, so the read-only file answers 5 under it but opens under 0x40.
constexpr uint8_t kMode = kOpenReadWriteDenyNone;

// Uses EXPECT_EQ because gtest's ASSERT macros need a function that returns void. After a failure
// the test goes on with the handle as Open left it.
DosHandle OpenOk(DosServices& dos, std::string_view name, uint8_t mode = kMode) {
  DosHandle handle = kInvalidHandle;
  EXPECT_EQ(dos.Open(name, mode, &handle), 0) << name;
  return handle;
}

TEST(MemoryDosServicesTest, NamesAreCaseBlindAndDosShaped) {
  MemoryDosServices dos;
  dos.AddFile("agendas.dbf", "table");
  dos.AddFile("data\\agendas.dbt", "memo");
  // All six spellings fold to the key AGENDAS.DBF. The one with ".." steps into DATA and back out
  // to the root.
  for (std::string_view name : {"AGENDAS.DBF", "agendas.dbf", "C:\\Agendas.Dbf", "\\AGENDAS.DBF",
                                "data\\..\\agendas.dbf", ".\\agendas.dbf"}) {
    DosHandle handle = OpenOk(dos, name);
    char buffer[8];
    uint32_t done = 0;
    EXPECT_EQ(dos.Read(handle, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(std::string(buffer, done), "table") << name;
    EXPECT_EQ(dos.Close(handle), 0);
  }
  EXPECT_TRUE(dos.HasFile("C:/DATA/AGENDAS.DBT"));
  EXPECT_EQ(dos.FileBytes("data/agendas.dbt"), "memo");
}

TEST(MemoryDosServicesTest, OpenAndAttributeCodes) {
  MemoryDosServices dos;
  dos.AddFile("plain.dbf", "x");
  dos.AddFile("readonly.dbf", "x", kAttributeReadOnly);
  dos.AddDirectory("sub\\deeper");
  // Pairs what Open and GetAttributes answer for one name. "plain.dbf\x.dbf" gives 3 because a
  // file is not a directory, and mode 0x43 gives 12 from Open while the attributes can still be
  // read.
  struct Case {
    const char* name;
    uint8_t mode;
    DosCode open;
    DosCode attributes_code;
    uint16_t attributes;
  } cases[] = {
      {"missing.dbf", kMode, 2, 2, 0},
      {"nodir\\x.dbf", kMode, 3, 3, 0},
      {"plain.dbf\\x.dbf", kMode, 3, 3, 0},
      {"sub", kMode, 5, 0, kAttributeDirectory},
      {"sub\\deeper", 0x40, 5, 0, kAttributeDirectory},
      {"readonly.dbf", kMode, 5, 0, kAttributeReadOnly},
      {"readonly.dbf", 0x40, 0, 0, kAttributeReadOnly},
      {"plain.dbf", 0x43, 12, 0, 0},
      {"plain.dbf", kMode, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DosHandle handle = kInvalidHandle;
    EXPECT_EQ(dos.Open(c.name, c.mode, &handle), c.open) << c.name;
    if (c.open == 0) {
      EXPECT_EQ(dos.Close(handle), 0);
    }
    // Starts at a value no case expects, so the check below shows that a failing call writes 0.
    uint16_t attributes = 0xFFFF;
    EXPECT_EQ(dos.GetAttributes(c.name, &attributes), c.attributes_code) << c.name;
    EXPECT_EQ(attributes, c.attributes) << c.name;
  }
  // Setting attributes changes nothing, as on Linux.
  EXPECT_EQ(dos.SetAttributes("readonly.dbf", 0x80), 0);
  uint16_t attributes = 0;
  EXPECT_EQ(dos.GetAttributes("readonly.dbf", &attributes), 0);
  EXPECT_EQ(attributes, kAttributeReadOnly);
  EXPECT_EQ(dos.SetAttributes("missing.dbf", 0x80), 2);
}

TEST(MemoryDosServicesTest, ReadsWritesAndPositions) {
  MemoryDosServices dos;
  dos.AddFile("agendas.dbf", "0123456789");
  DosHandle handle = OpenOk(dos, "AGENDAS.DBF");
  char buffer[16];
  uint32_t done = 0;
  // Two bytes remain from 8 in a file of 10, so the read leaves the position at 10 and the next
  // write appends.
  ASSERT_EQ(dos.Seek(handle, 8), 0);
  EXPECT_EQ(dos.Read(handle, buffer, 16, &done), 0);
  EXPECT_EQ(done, 2u);  // short at the end of the file
  EXPECT_EQ(dos.Write(handle, "ab", 2, &done), 0);
  EXPECT_EQ(dos.Write(handle, "", 0, &done), 0);  // cuts nothing
  ASSERT_EQ(dos.Seek(handle, 14), 0);
  // The file has 12 bytes here and the position is 14, so bytes 12 and 13 are filled with zeros
  // and the size becomes 15.
  EXPECT_EQ(dos.Write(handle, "z", 1, &done), 0);
  uint32_t position = 0;
  EXPECT_EQ(dos.GetPosition(handle, &position), 0);
  EXPECT_EQ(position, 15u);
  // The explicit length 15 is needed: without it the string would end at the first zero byte,
  // after 12 characters.
  EXPECT_EQ(dos.FileBytes("agendas.dbf"), std::string("0123456789ab\0\0z", 15));
  // A full disk makes a write short.
  dos.SetFileSizeLimit(17);
  // The position is 15 and the limit 17, so 2 of the 4 bytes fit, and the code is still 0.
  EXPECT_EQ(dos.Write(handle, "wxyz", 4, &done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(dos.Close(handle), 6);
  EXPECT_EQ(dos.Read(handle, buffer, 1, &done), 6);
}

TEST(MemoryDosServicesTest, HandleLimitAnswers4) {
  MemoryDosServices dos;
  dos.AddFile("agendas.dbf", "x");
  dos.SetHandleLimit(2);
  DosHandle first = OpenOk(dos, "agendas.dbf");
  DosHandle second = OpenOk(dos, "agendas.dbf");
  DosHandle third;
  EXPECT_EQ(dos.Open("agendas.dbf", kMode, &third), 4);
  // A duplicate needs a slot of its own, so it counts against the limit like an open.
  EXPECT_EQ(dos.Duplicate(first, &third), 4);
  EXPECT_EQ(dos.OpenHandleCount(), 2u);
  EXPECT_EQ(dos.Close(second), 0);
  // Closing second made room for one more handle under the limit of 2.
  EXPECT_EQ(dos.Duplicate(first, &third), 0);
}

TEST(MemoryDosServicesTest, LocksConflictBetweenHandlesAndFollowDuplicates) {
  MemoryDosServices dos;
  dos.AddFile("agendas.dbf", std::string(200, ' '));
  DosHandle first = OpenOk(dos, "agendas.dbf");
  DosHandle second = OpenOk(dos, "AGENDAS.DBF");  // the same file, another handle
  // Locks bytes 36 to 135. Below, a range starting at 135 or ending with byte 36 conflicts, while
  // byte 136 is free.
  ASSERT_EQ(dos.LockRegion(first, 36, 100), 0);
  EXPECT_EQ(dos.LockRegion(second, 135, 10), 33);
  EXPECT_EQ(dos.LockRegion(second, 0, 37), 33);
  EXPECT_EQ(dos.LockRegion(second, 136, 1), 0);
  EXPECT_EQ(dos.LockRegion(first, 36, 100), 0);          // its own range again
  EXPECT_EQ(dos.LockRegionWait(second, 40, 1, {}), 33);  // a wait nothing could end
  // A duplicate shares the locks; closing it keeps them.
  DosHandle duplicate;
  ASSERT_EQ(dos.Duplicate(first, &duplicate), 0);
  // The duplicate has the same owner as first, so the overlap is no conflict.
  EXPECT_EQ(dos.LockRegion(duplicate, 36, 1), 0);
  ASSERT_EQ(dos.Close(duplicate), 0);
  EXPECT_EQ(dos.LockRegion(second, 36, 1), 33);
  // An unlock of the middle keeps both ends.
  ASSERT_EQ(dos.UnlockRegion(first, 50, 10), 0);
  // first now holds 36 to 49 and 60 to 135. The freed bytes go to second, and the bytes on either
  // side, 49 and 60, still conflict.
  EXPECT_EQ(dos.LockRegion(second, 50, 10), 0);
  EXPECT_EQ(dos.LockRegion(second, 49, 1), 33);
  EXPECT_EQ(dos.LockRegion(second, 60, 1), 33);
  // A length of 0 locks and unlocks nothing.
  EXPECT_EQ(dos.LockRegion(second, 70, 0), 0);
  EXPECT_EQ(dos.UnlockRegion(first, 36, 0), 0);
  EXPECT_EQ(dos.LockRegion(second, 36, 1), 33);
  // Far beyond the end of the file.
  EXPECT_EQ(dos.LockRegion(first, 0x7FFF0001u + 7, 1), 0);
  EXPECT_EQ(dos.LockRegion(second, 0x7FFF0001u + 7, 1), 33);
  EXPECT_TRUE(dos.IsLocked("agendas.dbf", 0x7FFF0008u, 1));
  // Closing the last handle of a description drops its locks.
  ASSERT_EQ(dos.Close(first), 0);
  // second already holds 50 to 59 and byte 136. This request covers both, so they are absorbed
  // into one range.
  EXPECT_EQ(dos.LockRegion(second, 0, 200), 0);
  EXPECT_EQ(dos.LockCount("agendas.dbf"), 1u);  // second's ranges, merged
  EXPECT_EQ(dos.Close(second), 0);
  EXPECT_EQ(dos.LockCount("agendas.dbf"), 0u);
}

TEST(MemoryDosServicesTest, AForeignStationReleasesAfterItsAttempts) {
  MemoryDosServices dos;
  dos.AddFile("agendas.dbf", std::string(200, ' '));
  dos.HoldForeignLock("agendas.dbf", 4, 4, /*release_after=*/3);
  dos.HoldForeignLock("agendas.dbf", 0x7FFF0001u, 1);  // a share slot, held forever
  DosHandle handle = OpenOk(dos, "agendas.dbf");
  // The first of the station's three attempts, leaving two for the wait below. That wait asks for
  // byte 7 alone, yet its attempts count against the whole range 4 to 7.
  EXPECT_EQ(dos.LockRegion(handle, 4, 4), 33);
  EXPECT_EQ(dos.LockRegionWait(handle, 7, 1, {}), 0);  // two more attempts, then granted
  EXPECT_EQ(dos.ConflictCount(), 3u);
  EXPECT_EQ(dos.LockRegion(handle, 0x7FFF0001u, 1), 33);
  EXPECT_EQ(dos.LockRegionWait(handle, 0x7FFF0001u, 1, {}), 33);
  // The next byte only touches the station's range, so it is granted while the station still holds
  // its own.
  EXPECT_EQ(dos.LockRegion(handle, 0x7FFF0002u, 1), 0);
  dos.ReleaseForeignLocks("agendas.dbf");
  EXPECT_EQ(dos.LockRegion(handle, 0x7FFF0001u, 1), 0);
  EXPECT_EQ(dos.Close(handle), 0);
}

TEST(MemoryDosServicesTest, LogsEveryCallInOrder) {
  MemoryDosServices dos;
  const uint32_t header = 65;  // one field
  const uint32_t record = 11;
  dos.AddFile("agendas.dbf", std::string(header + 3 * record, ' '));
  DosHandle handle = OpenOk(dos, "AGENDAS.DBF");
  char buffer[16];
  uint32_t done;
  const uint32_t record2 = header + record;
  EXPECT_EQ(dos.LockRegion(handle, record2, record), 0);
  EXPECT_EQ(dos.Seek(handle, record2), 0);
  EXPECT_EQ(dos.Read(handle, buffer, record, &done), 0);
  EXPECT_EQ(dos.Seek(handle, record2), 0);
  EXPECT_EQ(dos.Write(handle, "*", 1, &done), 0);
  EXPECT_EQ(dos.Seek(handle, record2), 0);
  EXPECT_EQ(dos.Write(handle, buffer, record, &done), 0);
  EXPECT_EQ(dos.UnlockRegion(handle, record2, record), 0);
  // The file is 65 + 3 * 11 = 98 bytes long, so a seek to 200 succeeds and the read gives 0 bytes,
  // shown as "=0" in the summary.
  EXPECT_EQ(dos.Seek(handle, 200), 0);
  EXPECT_EQ(dos.Read(handle, buffer, record, &done), 0);
  EXPECT_EQ(dos.LockRegion(handle, 0x7FFF0065u, 1), 0);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(dos.Close(handle), 6);

  // Pins the order and the text of all 13 calls: offset+length for ranges, "=" for a short count
  // and "!" for an error code. A change in the summary format must be made here too.
  EXPECT_EQ(dos.log().Summary(),
            "open AGENDAS.DBF; lock 76+11; seek 76; read 76+11; seek 76; write 76+1; seek 76; "
            "write 76+11; unlock 76+11; seek 200; read 200+11=0; lock 7FFF0065h+1; close; "
            "close !6");
  EXPECT_EQ(dos.log().Summary({DosCallKind::kLock, DosCallKind::kRead, DosCallKind::kUnlock}),
            "lock 76+11; read 76+11; unlock 76+11; read 200+11=0; lock 7FFF0065h+1");
  // Record 2 written twice, the header never.
  EXPECT_EQ(dos.log().CountAt(DosCallKind::kWrite, record2), 2u);
  EXPECT_EQ(dos.log().CountTouching(DosCallKind::kWrite, 0, header), 0u);
  // Byte 86 is the last of the record. The 1-byte write at 76 does not reach it; the 11-byte write
  // does.
  EXPECT_EQ(dos.log().CountTouching(DosCallKind::kWrite, record2 + 10, 1), 1u);
  // For an open, the done field holds the new handle.
  EXPECT_EQ(dos.log()[0].done, handle);
  EXPECT_EQ(dos.log()[1].ToString(/*with_handle=*/true), "lock #5 76+11");
  EXPECT_EQ(dos.log().Count(DosCallKind::kSeek), 4u);

  // Clearing comes first, as the size check below expects no entries at all, old or new.
  dos.log().Clear();
  dos.log().SetEnabled(false);
  handle = OpenOk(dos, "agendas.dbf");
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(dos.log().size(), 0u);
}

TEST(MemoryDosServicesTest, DriveAnswersAreSettable) {
  MemoryDosServices dos;
  dos.AddDirectory("data");
  // Starts as true so that the check shows the call really writes false.
  bool remote = true;
  EXPECT_EQ(dos.IsDriveRemote(0, "", &remote), 0);
  EXPECT_FALSE(remote);
  EXPECT_TRUE(dos.IsFileSharingInstalled());
  dos.SetDriveRemote(true);
  dos.SetFileSharingInstalled(false);
  // The drive prefix and the trailing separator fall away and the case is folded, which leaves the
  // directory added as "data".
  EXPECT_EQ(dos.IsDriveRemote(3, "C:\\DATA\\", &remote), 0);
  EXPECT_TRUE(remote);
  EXPECT_FALSE(dos.IsFileSharingInstalled());
  EXPECT_EQ(dos.IsDriveRemote(3, "C:\\NODIR\\", &remote), 3);
}

TEST(MemoryDosServicesTest, RemovedFileStaysReadableThroughOpenHandles) {
  MemoryDosServices dos;
  dos.AddFile("agendas.dbf", "abc");
  DosHandle handle = OpenOk(dos, "agendas.dbf");
  // Only the name goes. The handle opened before still reads all 3 bytes, while a new open at the
  // end answers 2.
  dos.RemoveFile("AGENDAS.DBF");
  EXPECT_FALSE(dos.HasFile("agendas.dbf"));
  char buffer[4];
  uint32_t done = 0;
  EXPECT_EQ(dos.Read(handle, buffer, 4, &done), 0);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_EQ(dos.Open("agendas.dbf", kMode, &handle), 2);
}

// The same calls over the real layer and the double give the same answers.
std::string Transcript(DosServices& dos, const std::string& prefix) {
  // Joins codes, byte counts and attributes into one string, separated by spaces. Adding, dropping
  // or moving a call here shifts the values, so the expected string in the test below must change
  // with it.
  std::string out;
  auto note = [&](DosCode code) { out += std::to_string(code) + " "; };
  DosHandle a = kInvalidHandle;
  DosHandle b = kInvalidHandle;
  DosHandle d = kInvalidHandle;
  char buffer[64];
  uint32_t done = 0;
  note(dos.Open(prefix + "MISSING.DBF", kMode, &a));
  note(dos.Open(prefix + "NODIR\\X.DBF", kMode, &a));
  note(dos.Open(prefix + "SUB", kMode, &a));
  note(dos.Open(prefix + "READONLY.DBF", kMode, &a));
  note(dos.Open(prefix + "AGENDAS.DBF", 0x47, &a));
  note(dos.Open(prefix + "AGENDAS.DBF", kMode, &a));
  note(dos.Open(prefix + "agendas.DBF", kMode, &b));
  note(dos.Seek(a, 30));
  // With 40 bytes in the file, a read of 64 from 30 gives 10; the write that follows appends 2 at
  // the end.
  note(dos.Read(a, buffer, 64, &done));
  out += std::to_string(done) + " ";
  note(dos.Write(a, "xy", 2, &done));
  out += std::to_string(done) + " ";
  note(dos.LockRegion(a, 4, 4));
  note(dos.LockRegion(b, 7, 2));
  note(dos.LockRegion(b, 8, 2));
  note(dos.LockRegion(a, 0, 0));
  note(dos.LockRegion(b, 0, 4));
  note(dos.Duplicate(a, &d));
  note(dos.Close(d));
  note(dos.LockRegion(b, 4, 1));
  // Cuts bytes 5 and 6 out of a's range 4 to 7. b can then take those two, but byte 4 still
  // answers 33.
  note(dos.UnlockRegion(a, 5, 2));
  note(dos.LockRegion(b, 5, 2));
  note(dos.LockRegion(b, 4, 1));
  note(dos.UnlockRegion(b, 100, 5));
  note(dos.Close(a));
  // d is already closed, so closing a ended its locks and byte 4 is free for b.
  note(dos.LockRegion(b, 4, 1));
  note(dos.Close(b));
  note(dos.Close(b));
  uint16_t attributes = 0;
  note(dos.GetAttributes(prefix + "readonly.dbf", &attributes));
  out += std::to_string(attributes) + " ";
  note(dos.GetAttributes(prefix + "Sub", &attributes));
  out += std::to_string(attributes);
  return out;
}

TEST(MemoryDosServicesTest, AnswersAsTheRealLayerDoes) {
  const std::string table(40, 't');
  MemoryDosServices memory;
  memory.AddFile("agendas.dbf", table);
  memory.AddFile("readonly.dbf", "r", kAttributeReadOnly);
  memory.AddDirectory("sub");

  // Sets up the same files on disk, with equal contents and the read-only state, since a
  // difference would show up in the transcript.
  TempDir dir;
  WriteWholeFile(dir.File("agendas.dbf"), table);
  WriteWholeFile(dir.File("readonly.dbf"), "r");
  ASSERT_TRUE(testing::MakeReadOnly(dir.File("readonly.dbf")));
  ASSERT_TRUE(testing::MakeDirectory(dir.File("sub")));
  NativeDosServices native;

  // Reads in the order of the calls: 2 3 5 5 12 are the failed opens, 0 10 is the read with its
  // count, 6 is the second close of b, and 1 and 16 are the attributes of the read-only file and
  // the directory.
  const std::string expected =
      "2 3 5 5 12 0 0 0 0 10 0 2 0 33 0 0 0 0 0 33 0 0 33 0 0 0 0 6 0 1 0 16";
  EXPECT_EQ(Transcript(memory, ""), expected);
  EXPECT_EQ(Transcript(native, dir.path() + "/"), expected);
}

}  // namespace
}  // namespace agenda
