/*
 * Checks how a dBASE table file is opened, read, written, locked and closed, from real files on
 * disk down to the exact sequence of DOS calls. Tests on the first fixture write a built table
 * into a temporary directory and open it through the native services; those on the second keep
 * T.DBF in memory and compare call logs, often with a fault double wrapped round the memory
 * services to break one chosen call. DBFFileTestPeer reaches the raw writes, the one-record block
 * and the dirty mark. The raw writes take no record lock themselves, so shared tests lock the
 * record first. Heaps that count what is in use show whether a close gave everything back.
 */
#include "file/table_file.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "file/memo_file.h"
#include "file/table_file_test_peer.h"
#include "gtest/gtest.h"
#include "platform/heap.h"
#include "platform/native_dos_services.h"
#include "platform/runtime_error.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/other_station.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::OpenHandleCount;

using testing::ReadWholeFile;
using testing::TableBuilder;
using testing::TempDir;
using testing::WriteWholeFile;

// Two fields, three records: record length 1 + 10 + 8 = 19, header 97.
TableBuilder Agenda() {
  // The records start at 97, 116 and 135, and the end mark follows at 154. Tests below use these
  // offsets directly, so a change to the fields or the record count here shifts their expected
  // bytes.
  TableBuilder table({{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}});
  table.Record({"Anna", "   12.50"}).Record({"Bert", "    1.00"}, '*').Record({"Cleo", "   -3.25"});
  return table;
}

// The explicit length keeps zero bytes in the string, so a zero-filled record of 11 bytes compares
// equal to std::string(11, '\0') instead of ending at its first byte.
std::string Bytes(const uint8_t* bytes, size_t n) {
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Runs against real files. dir_ is declared first and so destroyed last, after the heap and the
// services. A test closes its table object before it ends, because the close still needs both of
// those.
class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {}

  // With the default name a second call writes the same path again, which lets a loop start each
  // pass from a fresh table.
  std::string Write(const TableBuilder& table, const std::string& name = "T.DBF") {
    std::string path = dir_.File(name);
    table.WriteTo(path);
    return path;
  }
  // The mode here is the table's share mode: 0 is single-user, 1 and 2 are shared. The DOS open
  // mode is a separate argument and stays fixed. A failed open still hands back an object in these
  // tests, and its ErrorCode holds the reason.
  std::unique_ptr<DBFFile> Open(const std::string& path, int mode) {
    return DBFFile::DBFFileOpen(dos_, heap_, path, static_cast<OpenMode>(mode),
                                kOpenReadWriteDenyNone);
  }
  // Takes the owning pointer by reference because the close destroys the object and leaves the
  // pointer null, whether it answers 0 or an error. Anything needed from the object, such as its
  // handle, has to be fetched before this call.
  static int16_t Close(std::unique_ptr<DBFFile>& file) {
    const int16_t result = DBFFile::DBFFileClose(file);
    EXPECT_EQ(file, nullptr);
    return result;
  }

  TempDir dir_;
  NativeDosServices dos_;
  BudgetHeap heap_{1 << 20};
};

TEST_F(TableFileTest, OpensAndReadsHeaderFieldsAndRecords) {
  TableBuilder table = Agenda();
  std::string path = Write(table);
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    auto file = Open(path, mode);
    ASSERT_EQ(file->ErrorCode(), 0);
    EXPECT_EQ(file->Status(), code::kProperlyOpened);
    EXPECT_EQ(file->NrRecs(), 3);
    EXPECT_EQ(file->HeaderLength(), table.header_length());
    EXPECT_EQ(file->RecordLength(), 19);
    EXPECT_EQ(file->ShareMode(), mode == 0 ? ShareMode::kSingleUser : ShareMode::kShared2);
    EXPECT_FALSE(DBFFileTestPeer::HeaderDirty(*file));
    EXPECT_EQ(Bytes(file->Header(), 32), table.Build().substr(0, 32));
    // The open leaves record 1 in the one-record block.
    EXPECT_EQ(DBFFileTestPeer::BlockFirst(*file), 1);
    EXPECT_EQ(DBFFileTestPeer::BlockHeld(*file), 1);
    // One flag byte, the name padded on the right to 10 and the amount right-aligned in 8: 1 + 10
    // + 8 = 19 bytes.
    EXPECT_EQ(Bytes(DBFFileTestPeer::BlockBuffer(*file).data(), 19),
              std::string(" Anna         12.50"));

    uint8_t record[19];
    // 7 is none of the answers a read gives here (0 not deleted, 1 deleted, -1 no such record), so
    // a flag that was left untouched shows up.
    int16_t deleted = 7;
    EXPECT_EQ(file->ReadRecord(2, record, &deleted), 0);
    EXPECT_EQ(Bytes(record, 19), std::string("*Bert          1.00"));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(file->ReadRecord(3, record, &deleted), 0);
    EXPECT_EQ(Bytes(record, 19), std::string(" Cleo         -3.25"));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(Close(file), 0);
  }
  EXPECT_EQ(heap_.InUse(), 0u);
}

TEST_F(TableFileTest, AcceptsOnlyDbaseVersionBytes) {
  struct Case {
    uint8_t version;
    int16_t expected;
  };
  // Apart from F5, the accepted bytes share the value 3 in their lowest three bits, for example 8B
  // & 7 = 3. F5 is accepted as a whole byte: 05 has the same low bits, 5, and is refused.
  const Case cases[] = {{0x03, 0}, {0x0B, 0},   {0x43, 0},   {0x83, 0},   {0x8B, 0},  {0xFB, 0},
                        {0xF5, 0}, {0x04, 501}, {0x05, 501}, {0x30, 501}, {0xF4, 501}};
  for (const Case& c : cases) {
    for (int mode : {0, 2}) {
      SCOPED_TRACE(::testing::Message() << "version " << int{c.version} << " mode " << mode);
      std::string path = Write(Agenda().Version(c.version));
      auto file = Open(path, mode);
      EXPECT_EQ(file->ErrorCode(), c.expected);
      EXPECT_EQ(file->Version(), c.version);
      EXPECT_EQ(file->Status() == code::kProperlyOpened, c.expected == 0);
      // Fetched before the close, which destroys the object that knows it.
      DosHandle handle = DBFFileTestPeer::Handle(*file);
      int16_t closed = Close(file);
      if (c.expected == 0) {
        EXPECT_EQ(closed, 0);
      } else {
        // Refused before the header was accepted: the close answers 506,
        // and the handle goes all the same.
        EXPECT_EQ(closed, code::kDbfNotProperlyOpened);
        // Closing the same handle a second time must fail, which shows that the table's close
        // released it although it answered 506.
        EXPECT_NE(dos_.Close(handle), 0);
      }
    }
  }
}

TEST_F(TableFileTest, EmptyTableOpensAndReadsNothing) {
  // No records, so the open has nothing to put in the block: it is positioned at record 1 but
  // holds 0 records.
  std::string path = Write(TableBuilder({{"NAME", 'C', 10, 0}}));
  for (int mode : {0, 2}) {
    auto file = Open(path, mode);
    ASSERT_EQ(file->ErrorCode(), 0);
    EXPECT_EQ(file->NrRecs(), 0);
    EXPECT_EQ(DBFFileTestPeer::BlockFirst(*file), 1);
    EXPECT_EQ(DBFFileTestPeer::BlockHeld(*file), 0);
    uint8_t record[11];
    // The fill pattern makes the next check meaningful. A read past the last record clears all 11
    // bytes of the destination and sets the flag to -1, unlike a failed disk read, which leaves
    // both as they were.
    std::memset(record, 0xAB, sizeof record);
    int16_t deleted = 7;
    EXPECT_EQ(file->ReadRecord(1, record, &deleted), code::kEndOfFile);
    EXPECT_EQ(file->ErrorCode(), code::kEndOfFile);
    EXPECT_EQ(Bytes(record, 11), std::string(11, '\0'));
    EXPECT_EQ(deleted, -1);
    EXPECT_EQ(Close(file), 0);
  }
}

TEST_F(TableFileTest, HeaderPromisingMissingRecordOneFailsTheOpen) {
  // The header counts 5 records, but the file ends right after the descriptor area, without even
  // an end mark. The single-user open reads record 1 into the block, finds nothing there and
  // fails, and the block's buffer is given back.
  std::string path = Write(TableBuilder({{"NAME", 'C', 10, 0}}).HeaderRecordCount(5).NoEndMark());
  auto file = Open(path, 0);
  EXPECT_EQ(file->ErrorCode(), code::kDiskReadError);
  EXPECT_EQ(DBFFileTestPeer::BlockBuffer(*file).data(), nullptr);
  EXPECT_EQ(Close(file), 0);  // the header was accepted: the close closes
  EXPECT_EQ(heap_.InUse(), 0u);
}

TEST_F(TableFileTest, HeaderPromisingMoreRecordsFailsOnlyTheMissingOnes) {
  // With an 11-byte record and a 65-byte header, records 1 and 2 start at 65 and 76. Record 3
  // starts at 87 but has 4 bytes, so the file ends at 91; record 4 would start at 98.
  TableBuilder table({{"NAME", 'C', 10, 0}});
  // Record 3 is cut short by the end of the file, 4 and 5 lie beyond it.
  table.Record({"one"}).Record({"two"}).RawRecord(" thr").HeaderRecordCount(5).NoEndMark();
  std::string path = Write(table);
  auto file = Open(path, 0);
  ASSERT_EQ(file->ErrorCode(), 0);
  uint8_t record[11];
  int16_t deleted = 7;
  EXPECT_EQ(file->ReadRecord(2, record, &deleted), 0);
  EXPECT_EQ(Bytes(record, 11), std::string(" two       "));
  // This flag tells a read that got no bytes from one that got some. Record 3 yields 4 bytes and
  // leaves it false, record 4 yields none and sets it, and the good read of record 1 clears it
  // again.
  EXPECT_FALSE(file->ReadFoundFileEnd());
  EXPECT_EQ(file->ReadRecord(3, record, &deleted), code::kDiskReadError);
  // A failed read leaves the destination as it was and the block empty.
  EXPECT_EQ(Bytes(record, 11), std::string(" two       "));
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(DBFFileTestPeer::BlockHeld(*file), 0);
  EXPECT_FALSE(file->ReadFoundFileEnd());  // some of it is there
  EXPECT_EQ(file->ReadRecord(4, record, &deleted), code::kDiskReadError);
  EXPECT_TRUE(file->ReadFoundFileEnd());  // none of it is
  EXPECT_EQ(file->ReadRecord(1, record, &deleted), 0);
  EXPECT_EQ(Bytes(record, 11), std::string(" one       "));
  EXPECT_FALSE(file->ReadFoundFileEnd());
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileTest, DescriptorAreaBeginningWithTerminatorHasNoFields) {
  // Without fields the header is 32 + 1 = 33 bytes and a record is its deletion flag alone. Such a
  // table is valid: the field list stays null and the records can still be read.
  TableBuilder table({});
  table.RawRecord(" ").RawRecord("*");
  std::string path = Write(table);
  auto file = Open(path, 0);
  ASSERT_EQ(file->ErrorCode(), 0);
  EXPECT_EQ(file->FieldCount(), 0);
  EXPECT_EQ(file->FieldDescriptors().data(), nullptr);
  EXPECT_EQ(file->NrRecs(), 2);
  uint8_t record[1];
  int16_t deleted = 7;
  EXPECT_EQ(file->ReadRecord(2, record, &deleted), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileTest, FieldListTakesNamesTypesWidthsDecimalsAndPositions) {
  TableBuilder table({{"ABCDEFGHIJK", 'C', 12, 3},  // 11 name bytes, no zero byte
                      {"amount", 'N', 9, 2},
                      {"WHEN", 'D', 8, 4},
                      {"OK", 'L', 1, 0},
                      {"NOTE", 'M', 10, 1},
                      {"X", 'F', 6, 3}});
  table.Record({"a", "1", "19951231", "T", "1", "2"});
  auto file = Open(Write(table), 0);
  ASSERT_EQ(file->ErrorCode(), 0);
  struct Expected {
    std::string name;
    char type;
    uint8_t width, decimals;
    uint16_t position;
  };
  // Positions count from the flag byte at 0, so the first field is at 1 and the next ones follow
  // by width: 1 + 12 = 13, 13 + 9 = 22, 22 + 8 = 30, 31, 41. Names are cut to 10 characters, and
  // decimals survive for type N alone; the F field's 3 becomes 0.
  const Expected expected[] = {{"ABCDEFGHIJ", 'C', 12, 0, 1}, {"amount", 'N', 9, 2, 13},
                               {"WHEN", 'D', 8, 0, 22},       {"OK", 'L', 1, 0, 30},
                               {"NOTE", 'M', 10, 0, 31},      {"X", 'F', 6, 0, 41}};
  ASSERT_EQ(file->FieldCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const FieldDescriptor& f = file->FieldDescriptors().data()[i];
    EXPECT_EQ(f.Name.view(), expected[i].name);
    EXPECT_EQ(f.Type, expected[i].type);
    EXPECT_EQ(f.Width, expected[i].width);
    EXPECT_EQ(f.Decimals, expected[i].decimals);
    EXPECT_EQ(f.Position, expected[i].position);
  }
  EXPECT_EQ(Close(file), 0);
}

// Builds a header and a raw descriptor area (no records).
std::string RawTable(const std::string& descriptors, uint16_t header_length = 0x61) {
  // A zero-filled header gives a record count of 0, so the open has no record 1 to read and its
  // result depends on the descriptor area. The default header length 0x61 = 97 fits two fields: 32
  // + 2 x 32 + 1.
  std::string bytes(32, '\0');
  bytes[0] = 0x03;
  // The header length is stored low byte first: 97 becomes 61 00, and 8225 becomes 21 20.
  bytes[8] = static_cast<char>(header_length & 0xFF);
  bytes[9] = static_cast<char>(header_length >> 8);
  bytes[10] = 11;  // record length
  return bytes + descriptors;
}

// The name may take at most 11 bytes, since the type is stored at offset 11 right behind it.
// Shorter names stay padded with zeros.
std::string Descriptor(const std::string& name, char type = 'C', uint8_t width = 10) {
  std::string d(32, '\0');
  std::memcpy(&d[0], name.data(), name.size());
  d[11] = type;
  d[16] = static_cast<char>(width);
  return d;
}

TEST_F(TableFileTest, DescriptorAreasThatAreNotWholeAreRefused) {
  std::string many;
  // 257 is one past the limit of 256 fields. Names run from F0 to F256, well inside the 11 bytes a
  // name has.
  for (int i = 0; i < 257; ++i) many += Descriptor("F" + std::to_string(i), 'C', 1);
  std::string full;
  for (int i = 0; i < 256; ++i) full += Descriptor("F" + std::to_string(i), 'C', 1);
  const std::string two = Descriptor("A", 'C', 5) + Descriptor("B", 'C', 5) + "\x0D";
  struct Case {
    const char* what;
    std::string bytes;
    int16_t expected;
    int16_t fields;
  };
  // A list needs 32 + 32 x fields + 1 bytes of header. Two fields need 97, so 97 is accepted and
  // 96 refused; a longer header than needed is fine, as with one field (65) under 97. With no
  // descriptor bytes at all the limit is 32, and a lone terminator raises it to 33. The string
  // holding zero bytes is built with its length, since a plain literal would stop at the first
  // zero.
  const Case cases[] = {
      {"no descriptor bytes, and no room for them", RawTable("", 32), 0, 0},
      {"no descriptor bytes where the header promises them", RawTable(""), 508, 0},
      {"only the terminator", RawTable("\x0D", 33), 0, 0},
      {"one descriptor and its terminator", RawTable(Descriptor("A") + "\x0D"), 0, 1},
      {"256 descriptors and the terminator", RawTable(full + "\x0D", 32 + 256 * 32 + 1), 0, 256},
      {"257 descriptors", RawTable(many + "\x0D"), 503, 0},
      {"ends after a whole descriptor", RawTable(Descriptor("A")), 508, 0},
      {"ends inside a descriptor", RawTable(Descriptor("A") + std::string("B\0\0C", 4)), 508, 0},
      {"ends inside the first descriptor", RawTable("NAME"), 508, 0},
      // A header length too short for the list would lay record 1 over it.
      {"two fields, header length 0", RawTable(two, 0), 508, 0},
      {"two fields, header length 31", RawTable(two, 31), 508, 0},
      {"two fields, header length 33", RawTable(two, 33), 508, 0},
      {"two fields, header length one short of the terminator", RawTable(two, 96), 508, 0},
      {"two fields, header length up to the terminator", RawTable(two, 97), 0, 2},
      {"no descriptor bytes, header length 31", RawTable("", 31), 508, 0},
      {"only the terminator, header length 32", RawTable("\x0D", 32), 508, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_.File("RAW.DBF");
    WriteWholeFile(path, c.bytes);
    auto file = Open(path, 0);
    EXPECT_EQ(file->ErrorCode(), c.expected);
    EXPECT_EQ(file->FieldCount(), c.fields);
    EXPECT_EQ(file->FieldDescriptors().data() == nullptr, c.fields == 0);
    // The 32-byte header itself was accepted in these cases, so the close answers 0 even where the
    // field list was refused, and the heap must be empty afterwards.
    EXPECT_EQ(Close(file), 0);
    EXPECT_EQ(heap_.InUse(), 0u);
  }
}

TEST_F(TableFileTest, RecordLengthZeroIsRefusedAndTheFileClosed) {
  TableBuilder table = Agenda();
  // A record length of 0 would put all records at the same offset. The open refuses it without a
  // block, so reads and writes answer 506, while the close still answers 0.
  table.RecordLength(0);
  auto file = Open(Write(table), 2);
  EXPECT_EQ(file->ErrorCode(), code::kNotDbfFormat);
  EXPECT_EQ(DBFFileTestPeer::BlockBuffer(*file).data(), nullptr);
  uint8_t record[19];
  int16_t deleted = 7;
  EXPECT_EQ(file->ReadRecord(1, record, &deleted), code::kDbfNotProperlyOpened);
  EXPECT_EQ(DBFFileTestPeer::WriteRecord(*file, 1, record), code::kDbfNotProperlyOpened);
  EXPECT_EQ(Close(file), 0);
}

// A record number is signed 32-bit: a count it cannot reach is a damaged
// header, refused before anything is read or written, in either mode.
TEST_F(TableFileTest, RecordCountNoRecordNumberReachesIsRefused) {
  struct Case {
    uint32_t count;
    int16_t expected;
  };
  // The largest signed 32-bit number is 7FFFFFFF. It passes because record 1 can be read; one
  // more, 80000000, would turn negative as a record number, so the count is reported as 0 instead.
  const Case cases[] = {
      {0x7FFFFFFFu, 0},  // records past the third are missing, not the header
      {0x80000000u, code::kNotDbfFormat},
      {0x80000001u, code::kNotDbfFormat},
      {0xFFFFFFFFu, code::kNotDbfFormat},
  };
  for (const Case& c : cases) {
    for (int mode : {0, 2}) {
      SCOPED_TRACE(std::to_string(c.count) + " mode " + std::to_string(mode));
      TableBuilder table = Agenda();
      table.HeaderRecordCount(static_cast<int32_t>(c.count));
      const std::string path = Write(table);
      auto file = Open(path, mode);
      EXPECT_EQ(file->ErrorCode(), c.expected);
      EXPECT_EQ(file->NrRecs(), c.expected == 0 ? static_cast<int32_t>(c.count) : 0);
      EXPECT_EQ(Close(file), 0);
      // Neither the refused nor the accepted open marks the header dirty, so the close must not
      // rewrite even one byte.
      EXPECT_EQ(ReadWholeFile(path), table.Build());
      EXPECT_EQ(heap_.InUse(), 0u);
    }
  }
}

TEST_F(TableFileTest, ReadOnlyFileIsRefusedWithAccessDenied) {
  std::string path = Write(Agenda());
  // The table is opened for reading and writing even in single-user mode, so a read-only file is
  // refused in both modes. No handle was obtained, hence IsOpen is false and the close answers
  // 506.
  ASSERT_TRUE(testing::MakeReadOnly(path));
  for (int mode : {0, 2}) {
    auto file = Open(path, mode);
    EXPECT_EQ(file->ErrorCode(), code::kFileAccessDenied);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(Close(file), code::kDbfNotProperlyOpened);
  }
  EXPECT_EQ(ReadWholeFile(path), Agenda().Build());
}

TEST_F(TableFileTest, OnlyTheFirst79CharactersNameTheFile) {
  std::string prefix = dir_.path() + "/";
  ASSERT_LT(prefix.size() + 5, 79u);
  // Fills the path up to exactly 79 characters: the directory prefix, enough A's, then the 4
  // characters of the extension. The assertion above guarantees that some A's are left to add.
  std::string name = prefix + std::string(79 - prefix.size() - 4, 'A') + ".DBF";
  ASSERT_EQ(name.size(), 79u);
  Agenda().WriteTo(name);
  auto file = Open(name + "XYZ", 0);
  EXPECT_EQ(file->ErrorCode(), 0);
  EXPECT_EQ(file->FileName(), name);
  EXPECT_EQ(Close(file), 0);
  // The counter-check: with 78 characters the name ends in .DB, which does not exist, so the 79th
  // character does belong to the name that is used.
  auto missing = Open(name.substr(0, 78), 0);
  EXPECT_EQ(missing->ErrorCode(), code::kFileNotFound);
  EXPECT_EQ(Close(missing), code::kDbfNotProperlyOpened);
}

TEST_F(TableFileTest, WritePastTheLastRecordLandsRightAfterIt) {
  TableBuilder table = Agenda();
  std::string path = Write(table);
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    // Each pass starts from the original bytes, since the pass before it left a fourth record in
    // the file.
    WriteWholeFile(path, table.Build());
    auto file = Open(path, mode);
    ASSERT_EQ(file->ErrorCode(), 0);
    const std::string fourth = " Dora         44.00";
    // Shared, the raw write is made under the record's lock, as LockedRecord
    // makes it.
    if (mode == 2) {
      ASSERT_EQ(file->LockRecordRange(4, 1, kLockWait), 0);
    }
    EXPECT_EQ(
        DBFFileTestPeer::WriteRecord(*file, 4, reinterpret_cast<const uint8_t*>(fourth.data())), 0);
    if (mode == 2) {
      EXPECT_EQ(file->LockRecordRange(4, 1, kUnlock), 0);
    }
    EXPECT_EQ(file->NrRecs(), 3);
    EXPECT_TRUE(DBFFileTestPeer::HeaderDirty(*file));
    std::string on_disk = ReadWholeFile(path);
    // Record 4 starts at 97 + 3 x 19 = 154, where the end mark was. The substring runs to the end
    // of the file, so this also checks that no byte follows the new record.
    EXPECT_EQ(on_disk.substr(table.header_length() + 3 * 19), fourth);
    EXPECT_EQ(on_disk.substr(0, table.header_length() + 3 * 19),
              table.Build().substr(0, table.header_length() + 3 * 19));
    uint8_t record[19];
    int16_t deleted = 7;
    // The write does not raise NrRecs. Until the count is raised, record 4 is past the end for a
    // read although its bytes are on disk.
    EXPECT_EQ(file->ReadRecord(4, record, &deleted), code::kEndOfFile);
    EXPECT_EQ(Close(file), 0);
    // The record count on disk stays 3.
    EXPECT_EQ(ReadWholeFile(path).substr(0, 32), table.Build().substr(0, 32));
  }
}

TEST_F(TableFileTest, WriteOutsideOneToNrRecsPlusOneWritesNothing) {
  TableBuilder table = Agenda();
  std::string path = Write(table);
  auto file = Open(path, 2);
  ASSERT_EQ(file->ErrorCode(), 0);
  const std::string record(19, 'Z');
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());
  // With three records the valid numbers are 1 to 4, where 4 appends. 5 is the first one too high,
  // and 2147483647 is the value at which adding 1 would overflow. No record lock is taken here:
  // the range is judged first, so the answer is end of file and not a lock error.
  for (int32_t n : {0, 5, -1, 2147483647}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(DBFFileTestPeer::WriteRecord(*file, n, bytes), code::kEndOfFile);
    EXPECT_EQ(file->ErrorCode(), code::kEndOfFile);
  }
  // A refused write leaves the header clean, so the close that follows does not write it back.
  EXPECT_FALSE(DBFFileTestPeer::HeaderDirty(*file));
  EXPECT_EQ(ReadWholeFile(path), table.Build());
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(ReadWholeFile(path), table.Build());
}

// The flag write changes that one byte of the file, and of the block where
// it holds the record; outside 1..NrRecs (no appending) it writes nothing.
TEST_F(TableFileTest, FlagWriteChangesOneByteOfTheFileAndOfTheBlock) {
  TableBuilder table = Agenda();
  std::string path = Write(table);
  auto file = Open(path, 0);
  ASSERT_EQ(file->ErrorCode(), 0);
  // Here 4 is refused too, unlike in a full record write: a flag can be set on an existing record
  // but cannot append one.
  for (int32_t n : {0, 4, -1, 2147483647}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(DBFFileTestPeer::WriteFlag(*file, n, '*'), code::kEndOfFile);
    EXPECT_FALSE(DBFFileTestPeer::WriteReachedFile(*file));
  }
  EXPECT_FALSE(DBFFileTestPeer::HeaderDirty(*file));
  EXPECT_EQ(ReadWholeFile(path), table.Build());

  uint8_t record[19];
  int16_t deleted = 7;
  // Brings record 3 into the block, so that the flag write has to change the block as well as the
  // file. Left stale, the block would answer the second read with the old flag.
  ASSERT_EQ(file->ReadRecord(3, record, &deleted), 0);
  ASSERT_EQ(deleted, 0);
  EXPECT_EQ(DBFFileTestPeer::WriteFlag(*file, 3, '*'), 0);
  EXPECT_TRUE(DBFFileTestPeer::WriteReachedFile(*file));
  EXPECT_TRUE(DBFFileTestPeer::HeaderDirty(*file));
  std::string expected = table.Build();
  // The flag is the first byte of its record: record 3 starts at 97 + 2 x 19 = 135.
  expected[97 + 2 * 19] = '*';
  EXPECT_EQ(ReadWholeFile(path), expected);
  // Single-user, the block serves the read again: it holds the flag too.
  ASSERT_EQ(file->ReadRecord(3, record, &deleted), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Bytes(record, 19), expected.substr(97 + 2 * 19, 19));
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileTest, WrittenRecordIsReadBackFromTheBlockAndTheFile) {
  TableBuilder table = Agenda();
  std::string path = Write(table);
  auto file = Open(path, 0);
  ASSERT_EQ(file->ErrorCode(), 0);
  const std::string second = "*Bert          2.00";
  // The open left record 1 in the block, so this write has to move the block to record 2 before
  // the read can be answered correctly from it.
  EXPECT_EQ(DBFFileTestPeer::WriteRecord(*file, 2, reinterpret_cast<const uint8_t*>(second.data())),
            0);
  uint8_t record[19];
  int16_t deleted = 7;
  EXPECT_EQ(file->ReadRecord(2, record, &deleted), 0);
  EXPECT_EQ(Bytes(record, 19), second);
  EXPECT_EQ(ReadWholeFile(path).substr(table.header_length() + 19, 19), second);
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileTest, CloseWritesBackTheHeaderLastReadByteForByte) {
  TableBuilder table = Agenda();
  std::string path = Write(table);
  auto file = Open(path, 2);
  ASSERT_EQ(file->ErrorCode(), 0);
  const std::string header = table.Build().substr(0, 32);
  // Another station raises the count on disk and appends a record; the
  // re-read takes its header, and the close puts back exactly that one.
  std::string changed = ReadWholeFile(path);
  // Byte 4 is the low byte of the record count, which takes bytes 4 to 7, low byte first.
  changed[4] = 4;
  changed.replace(table.header_length() + 3 * 19, 1, " Eve          9.99");
  WriteWholeFile(path, changed);
  // This replaces both NrRecs and the 32 header bytes kept in memory. The close writes back those
  // kept bytes, so what it restores depends on the last successful read, not on the one made at
  // the open.
  EXPECT_EQ(file->RereadHeader(), 0);
  EXPECT_EQ(file->NrRecs(), 4);
  const std::string record = "*Anna         12.50";
  ASSERT_EQ(file->LockRecordRange(1, 1, kLockWait), 0);
  EXPECT_EQ(DBFFileTestPeer::WriteRecord(*file, 1, reinterpret_cast<const uint8_t*>(record.data())),
            0);
  EXPECT_EQ(file->LockRecordRange(1, 1, kUnlock), 0);
  // A third party now damages the header; the close restores the one read.
  std::string damaged = ReadWholeFile(path);
  damaged.replace(0, 32, std::string(32, 'X'));
  WriteWholeFile(path, damaged);
  EXPECT_EQ(Close(file), 0);
  std::string on_disk = ReadWholeFile(path);
  EXPECT_EQ(on_disk.substr(0, 32), changed.substr(0, 32));
  EXPECT_EQ(on_disk.substr(table.header_length(), 19), record);
  // Guards the test itself: if the changed header equalled the one read at the open, the check
  // above could not tell which of the two was written back.
  EXPECT_NE(changed.substr(0, 32), header);
}

TEST_F(TableFileTest, CloseWithoutWritesLeavesTheHeaderAlone) {
  TableBuilder table = Agenda();
  std::string path = Write(table);
  auto file = Open(path, 0);
  ASSERT_EQ(file->ErrorCode(), 0);
  std::string damaged = table.Build();
  // Altered on disk behind the open table. The object still holds the old header but has not
  // written a record, so its close must leave this byte at 99.
  damaged[1] = 99;
  WriteWholeFile(path, damaged);
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(ReadWholeFile(path), damaged);
}

// The close of an open that failed answers 506 but gives the handle back:
// no descriptor and no lock outlives the object.
TEST_F(TableFileTest, CloseAfterFailedHeaderReadGivesTheHandleBack) {
  std::string path = dir_.File("SHORT.DBF");
  // 20 bytes are too few for the 32-byte header, so the read is cut short.
  WriteWholeFile(path, Agenda().Build().substr(0, 20));
  // Taken before the first open. Comparing with it after each close shows a leaked descriptor,
  // which the 506 answer alone would hide.
  const int handles = OpenHandleCount();
  for (int mode : {0, 2}) {
    auto file = Open(path, mode);
    EXPECT_EQ(file->ErrorCode(), code::kDiskReadError);
    EXPECT_NE(file->Status(), code::kProperlyOpened);
    ASSERT_TRUE(file->IsOpen());
    // A slot equal to kShareSlots means that no slot is held. The failed open has already given
    // its locks back, while the handle stays open until the close.
    EXPECT_EQ(file->Locks().ShareSlot(), kShareSlots);
    EXPECT_EQ(Close(file), code::kDbfNotProperlyOpened);
    EXPECT_EQ(OpenHandleCount(), handles);
  }
  EXPECT_EQ(heap_.InUse(), 0u);
}

TEST_F(TableFileTest, NotOpenObjectAnswers506AndKeepsItsCode) {
  auto file = Open(dir_.File("NONE.DBF"), 0);
  EXPECT_EQ(file->ErrorCode(), code::kFileNotFound);
  uint8_t record[19] = {};
  int16_t deleted = 7;
  EXPECT_EQ(file->ReadRecord(1, record, &deleted), code::kDbfNotProperlyOpened);
  EXPECT_EQ(DBFFileTestPeer::WriteRecord(*file, 1, record), code::kDbfNotProperlyOpened);
  // The 506 is returned but not stored. ErrorCode keeps the reason the open failed, so a caller
  // can still find it after further calls.
  EXPECT_EQ(file->ErrorCode(), code::kFileNotFound);
  EXPECT_EQ(deleted, 7);
  EXPECT_EQ(Close(file), code::kDbfNotProperlyOpened);
}

TEST_F(TableFileTest, RecordPositionsNeverWrap) {
  // 32,768-byte records behind a 65-byte header: record 131,073 starts at
  // 4 GiB + 65, which in 32 bits is record 1. The file holds records 1 and 2.
  TableBuilder table({{"A", 'C', 255, 0}});
  std::string first(32768, 'a');
  first[0] = ' ';
  std::string second(32768, 'b');
  second[0] = ' ';
  // The count of 140000 makes records 131072 and 131073 valid by number. Their refusal below
  // therefore comes from their position in the file and not from the end-of-file check.
  table.RawRecord(first).RawRecord(second).HeaderRecordCount(140000).RecordLength(32768);
  std::string path = Write(table);
  auto file = Open(path, 2);
  ASSERT_EQ(file->ErrorCode(), 0);
  // 131072 x 32768 is exactly 2^32, so the offset has to be computed in 64 bits. Cut to 32 bits it
  // would be 65, the start of record 1.
  EXPECT_EQ(file->RecordOffset(131073), uint64_t{4294967296} + 65);

  uint32_t offset = 0;
  uint32_t length = 0;
  EXPECT_TRUE(file->RecordRange(131071, 1, &offset, &length));  // ends 32,703 bytes short of 4 GiB
  EXPECT_EQ(offset, 65u + 131070u * 32768u);
  EXPECT_EQ(length, 32768u);
  EXPECT_FALSE(file->RecordRange(131072, 1, &offset, &length));  // straddles 4 GiB
  EXPECT_FALSE(file->RecordRange(131073, 1, &offset, &length));  // would be record 1
  EXPECT_FALSE(file->RecordRange(1, 131072, &offset, &length));  // count x length is 4 GiB
  EXPECT_FALSE(file->RecordRange(0, 1, &offset, &length));
  EXPECT_FALSE(file->RecordRange(1, -1, &offset, &length));

  std::vector<uint8_t> record(32768, 0xEE);
  int16_t deleted = 7;
  for (int32_t n : {131072, 131073}) {
    SCOPED_TRACE(n);
    // The range is checked before the disk is touched: the destination keeps its fill bytes, and
    // the write and the lock are refused with the same code. A wrapped offset would have hit
    // record 1, or locked it.
    EXPECT_EQ(file->ReadRecord(n, record.data(), &deleted), code::kRecordOutOfRange);
    EXPECT_EQ(record[1], 0xEE);
    EXPECT_EQ(DBFFileTestPeer::WriteRecord(*file, n, record.data()), code::kRecordOutOfRange);
    EXPECT_EQ(file->LockRecordRange(n, 1, kLockOnce), code::kRecordOutOfRange);
  }
  EXPECT_EQ(file->LockRecordRange(1, 131072, kLockOnce), code::kRecordOutOfRange);
  EXPECT_EQ(file->Locks().LockedRecord(), 0);
  // A refused range must not be remembered as held; otherwise a later unlock would release a lock
  // that was never taken.
  EXPECT_EQ(file->Locks().HeldBesidesShareSlot(), 0);
  EXPECT_FALSE(DBFFileTestPeer::HeaderDirty(*file));
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(ReadWholeFile(path), table.Build());
}

// ---------------------------------------------------------------------------
// The calls the table file makes, seen through the doubles' call log.

// Record length 11, header length 65, three records.
TableBuilder Small() {
  // The records start at 65, 76 and 87 and the end mark stands at 98, so the file has 99 bytes.
  // The offsets in the expected call logs below come from these numbers.
  TableBuilder table({{"NAME", 'C', 10, 0}});
  table.Record({"one"}).Record({"two"}).Record({"three"});
  return table;
}

// Runs against a file kept in memory, so a test can compare the calls made, the locks held and the
// bytes written without touching the disk.
class TableFileCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { memory_.AddFile("T.DBF", Small().Build()); }

  // Passing a fault double routes the calls through it to memory_. Faults armed before this call
  // count the open's own steps; those armed afterwards count from the operation under test.
  std::unique_ptr<DBFFile> Open(uint16_t mode, DosServices* dos = nullptr) {
    return DBFFile::DBFFileOpen(dos != nullptr ? *dos : memory_, heap_, "T.DBF",
                                static_cast<OpenMode>(mode), kOpenReadWriteDenyNone);
  }
  static int16_t Close(std::unique_ptr<DBFFile>& file) {
    const int16_t result = DBFFile::DBFFileClose(file);
    return result;
  }
  // Reading the log also empties it, so the next comparison sees just the calls made since. Call
  // it with the result ignored to discard calls that do not matter.
  std::string Calls() {
    std::string summary = memory_.log().Summary();
    memory_.log().Clear();
    return summary;
  }

  MemoryDosServices memory_;
  BudgetHeap heap_{1 << 20};
};

TEST_F(TableFileCallsTest, SharedOpenLocksReadsAndUnlocksInOrder) {
  auto file = Open(2);
  ASSERT_EQ(file->ErrorCode(), 0);
  // First the attributes, then the open, the share test on one byte, and share slot 0, which is
  // kept. The count's bytes 4 to 7 are locked while the header is read; no seek is needed because
  // a new handle stands at 0. The descriptor read asks for 8224 bytes and gets 99 - 32 = 67.
  // Record 1 comes last.
  EXPECT_EQ(Calls(),
            "getattr T.DBF; setattr T.DBF; open T.DBF; "
            "lock 7FFF0065h+1; unlock 7FFF0065h+1; lock 7FFF0001h+1; "
            "lockwait 4+4; read 0+32; unlock 4+4; "
            "seek 32; read 32+8224=67; seek 65; read 65+11");
  EXPECT_EQ(memory_.log().calls().size(), 0u);
  // The share slot stays locked; nothing else does.
  EXPECT_EQ(memory_.LockCount("T.DBF"), 1u);
  EXPECT_TRUE(memory_.IsLocked("T.DBF", kShareSlotOffset, 1));
  EXPECT_EQ(Close(file), 0);
  // The close seeks to the header but writes nothing, as no record was written. Closing the handle
  // also drops the share slot's lock.
  EXPECT_EQ(Calls(), "seek 0; close");
  EXPECT_EQ(memory_.LockCount("T.DBF"), 0u);
}

// ReadRecordUnderLock against the three calls it stands for, with a fault
// in each step: the same answer, the same bytes, the same calls, and the
// same range given back before the next lock when the unlock failed.
TEST_F(TableFileCallsTest, ReadUnderLockAnswersWhatLockReadAndUnlockAnswer) {
  struct Case {
    const char* what;
    std::function<void(FaultDosServices&)> fault;
  };
  // These faults are armed after the open, so number 1 is the first such call of the read under
  // test. Reading 5 of 11 bytes and reading none are separate cases because they differ in whether
  // the file's end was found.
  const Case cases[] = {
      {"no fault", [](FaultDosServices&) {}},
      {"lock refused", [](FaultDosServices& f) { f.FailCall(DosCallKind::kLockWait, 1, 33); }},
      {"read failed", [](FaultDosServices& f) { f.FailCall(DosCallKind::kRead, 1, 30); }},
      {"read cut short", [](FaultDosServices& f) { f.ShortenCall(DosCallKind::kRead, 1, 5); }},
      {"read found nothing", [](FaultDosServices& f) { f.ShortenCall(DosCallKind::kRead, 1, 0); }},
      {"unlock failed", [](FaultDosServices& f) { f.FailCall(DosCallKind::kUnlock, 1, 33); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t answers[2] = {};
    std::string bytes[2];
    std::string calls[2];
    bool found_end[2] = {};
    // Pass 0 makes the three calls one by one, pass 1 the combined call. Both get a new fault
    // double and a newly opened table, so neither inherits locks or block contents from the other.
    for (int fused = 0; fused < 2; ++fused) {
      FaultDosServices faults(memory_);
      auto file = Open(2, &faults);
      ASSERT_EQ(file->ErrorCode(), 0);
      faults.log().Clear();
      c.fault(faults);
      uint8_t record[11];
      std::memset(record, '-', sizeof record);
      if (fused != 0) {
        // The answer is mirrored in ErrorCode on every branch, whatever it
        // held before.
        DBFFileTestPeer::SetErrorCode(*file, 1234);
        answers[1] = file->ReadRecordUnderLock(2, record);
        EXPECT_EQ(file->ErrorCode(), answers[1]);
      } else {
        int16_t deleted = 0;
        int16_t failure = file->LockRecordRange(2, 1, kLockWait);
        if (failure == 0) failure = file->ReadRecord(2, record, &deleted);
        const int16_t unlock = file->LockRecordRange(2, 1, kUnlock);
        // The unlock is made in any case, but its answer counts only if the lock and the read
        // succeeded. The combined call has to follow the same order of precedence.
        answers[0] = failure != 0 ? failure : unlock;
      }
      // Bytes are kept for a successful read only. After a failure both strings stay empty and
      // compare equal, so nothing is demanded of the buffer then.
      if (answers[fused] == 0) bytes[fused] = Bytes(record, sizeof record);
      found_end[fused] = file->ReadFoundFileEnd();
      EXPECT_EQ(file->Locks().LockedRecord(), 0);
      // The next lock: a range whose unlock failed is given back first.
      EXPECT_EQ(file->LockRecordRange(3, 1, kLockWait), 0);
      EXPECT_EQ(file->LockRecordRange(3, 1, kUnlock), 0);
      // Taken after the extra lock on record 3, so the log includes the repeated unlock of record
      // 2 in the case where the first one failed.
      calls[fused] = faults.log().Summary();
      EXPECT_EQ(memory_.LockCount("T.DBF"), 1u);  // the share slot alone
      EXPECT_EQ(Close(file), 0);
    }
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(bytes[1], bytes[0]);
    EXPECT_EQ(found_end[1], found_end[0]);
    EXPECT_EQ(calls[1], calls[0]);
  }
}

// The locked-record operation: the first failure wins and names its step;
// the change runs only on a record read under the lock; the lock goes back
// after every step but a refused lock, and nothing stays held.
TEST_F(TableFileCallsTest, UpdateUnderLockAnswersTheFirstFailureAndGivesTheLockBack) {
  struct Case {
    const char* what;
    std::function<void(FaultDosServices&)> fault;
    int16_t change_answer;
    int16_t expected;
    DBFFile::RecordStep step;
    bool changed;  // the change was called
    const char* calls;
  };
  // The lock is first tried without waiting. Code 33 means that another holds the range and leads
  // to a waiting lock; any other code, such as 36, gives up at once. Lock and unlock failures are
  // both reported as kLocked, while read and change failures keep their own codes, here 30 and
  // 160. Record 2 starts at 65 + 11 = 76.
  const Case cases[] = {
      {"no fault", [](FaultDosServices&) {}, 0, 0, DBFFile::RecordStep::kNone, true,
       "lock 76+11; seek 76; read 76+11; unlock 76+11"},
      {"held, then granted after the wait",
       [](FaultDosServices& f) { f.FailCall(DosCallKind::kLock, 1, 33); }, 0, 0,
       DBFFile::RecordStep::kNone, true,
       "lock 76+11 !33; lockwait 76+11; seek 76; read 76+11; unlock 76+11"},
      {"held, and the wait given up",
       [](FaultDosServices& f) {
         f.FailCall(DosCallKind::kLock, 1, 33);
         f.FailCall(DosCallKind::kLockWait, 1, 33);
       },
       0, code::kLocked, DBFFile::RecordStep::kLock, false, "lock 76+11 !33; lockwait 76+11 !33"},
      {"lock refused, not held: no wait",
       [](FaultDosServices& f) { f.FailCall(DosCallKind::kLock, 1, 36); }, 0, code::kLocked,
       DBFFile::RecordStep::kLock, false, "lock 76+11 !36"},
      {"read failed", [](FaultDosServices& f) { f.FailCall(DosCallKind::kRead, 1, 30); }, 0, 30,
       DBFFile::RecordStep::kRead, false, "lock 76+11; seek 76; read 76+11=0 !30; unlock 76+11"},
      {"change failed", [](FaultDosServices&) {}, 160, 160, DBFFile::RecordStep::kChange, true,
       "lock 76+11; seek 76; read 76+11; unlock 76+11"},
      {"unlock failed", [](FaultDosServices& f) { f.FailCall(DosCallKind::kUnlock, 1, 33); }, 0,
       code::kLocked, DBFFile::RecordStep::kUnlock, true,
       "lock 76+11; seek 76; read 76+11; unlock 76+11 !33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultDosServices faults(memory_);
    auto file = Open(2, &faults);
    ASSERT_EQ(file->ErrorCode(), 0);
    faults.log().Clear();
    c.fault(faults);
    uint8_t record[11];
    bool changed = false;
    // The change runs inside this call, between the read and the unlock, so it can use the test's
    // locals by reference. A nonzero answer from it becomes the outcome's code with the step
    // kChange.
    const DBFFile::RecordOutcome outcome =
        file->UpdateRecordUnderLock(2, record, /*read=*/true, [&](LockedRecord&) {
          changed = true;
          EXPECT_EQ(file->Locks().LockedRecord(), 2);  // the change runs under the lock
          return c.change_answer;
        });
    const int16_t answer = outcome.code;
    const DBFFile::RecordStep step = outcome.failed_at;
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(faults.log().Summary(), c.calls);
    EXPECT_EQ(file->Locks().LockedRecord(), 0);
    EXPECT_EQ(Close(file), 0);
    // Holds for the failed unlock as well: a range that is still locked after the operation goes
    // when the handle is closed.
    EXPECT_EQ(memory_.LockCount("T.DBF"), 0u);
  }
}

// A commit that had to open the file again and could not take the record's
// lock back leaves the record unlocked: a later write of the same locked
// record operation is refused with 540, and no byte of it reaches the file.
TEST_F(TableFileCallsTest, AWriteAfterTheCommitLostTheRecordsLockIsRefused) {
  FaultDosServices faults(memory_);
  auto file = Open(2, &faults);
  ASSERT_EQ(file->ErrorCode(), 0);
  // The commit normally duplicates the handle. Refused that, it opens the file again, and the
  // locks have to be taken anew on the new handle.
  faults.RefuseDuplicate();
  // The record's lock, tried once first; after the reopen the share test's
  // lock, the slot's, then the record's.
  faults.FailCall(DosCallKind::kLock, 4, 33);
  uint8_t record[11];
  int16_t first = -1;
  int16_t second = -1;
  bool reached = false;
  const DBFFile::RecordOutcome outcome =
      file->UpdateRecordUnderLock(2, record, /*read=*/true, [&](LockedRecord& locked) {
        first = locked.WriteFlag('*');
        // Forgets the calls of the first flag write, including the write itself, so that the check
        // for no write below covers the second one alone.
        memory_.log().Clear();
        second = locked.WriteFlag(' ');
        reached = locked.WriteReachedFile();
        // The second answer is passed on as the change's own, which is why the outcome names
        // kChange as the failed step.
        return second;
      });
  EXPECT_EQ(first, code::kLocked);
  EXPECT_EQ(second, code::kLocked);
  EXPECT_FALSE(reached);
  EXPECT_EQ(memory_.log().Of(DosCallKind::kWrite).size(), 0u);
  EXPECT_EQ(outcome.code, code::kLocked);
  EXPECT_EQ(outcome.failed_at, DBFFile::RecordStep::kChange);
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(memory_.LockCount("T.DBF"), 0u);
}

// Where the services commit a handle in one call (Windows: FlushFileBuffers),
// a mark is the lock, the read, the write, that commit and the unlock: no
// duplicate is made and closed. A failed commit is the mark's failure, and
// the record's lock still goes back.
TEST_F(TableFileCallsTest, MarkCommitsInOneCallWhereTheServicesHaveOne) {
  memory_.SetCommitOffered(true);
  struct Case {
    const char* what;
    DosCode commit_fault;  // 0: none
    int16_t expected;
    const char* calls;
  };
  // The read leaves the file position at 87, so the one-byte flag write needs a second seek to 76.
  // The unlock comes after the commit: the lock covers the change until the commit has answered.
  const Case cases[] = {
      {"committed", 0, 0,
       "lock 76+11; seek 76; read 76+11; seek 76; write 76+1; commit; unlock 76+11"},
      {"commit failed", 160, 160,
       "lock 76+11; seek 76; read 76+11; seek 76; write 76+1; commit !160; unlock 76+11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_.AddFile("T.DBF", Small().Build());
    FaultDosServices faults(memory_);
    auto file = Open(2, &faults);
    ASSERT_EQ(file->ErrorCode(), 0);
    faults.log().Clear();
    if (c.commit_fault != 0) faults.FailCall(DosCallKind::kCommit, 1, c.commit_fault);
    uint8_t record[11];
    const DBFFile::RecordOutcome outcome = file->UpdateRecordUnderLock(
        2, record, /*read=*/true, [&](LockedRecord& locked) { return locked.WriteFlag('*'); });
    EXPECT_EQ(outcome.code, c.expected);
    EXPECT_EQ(outcome.failed_at,
              c.expected == 0 ? DBFFile::RecordStep::kNone : DBFFile::RecordStep::kChange);
    EXPECT_EQ(faults.log().Summary(), c.calls);
    // True for the failed commit as well. The byte was already written by then, so an error from a
    // mark does not mean that the file is unchanged.
    EXPECT_EQ(memory_.FileBytes("T.DBF")[76], '*');
    EXPECT_EQ(memory_.LockCount("T.DBF"), 1u);  // the share slot alone
    EXPECT_EQ(Close(file), 0);
    EXPECT_EQ(memory_.LockCount("T.DBF"), 0u);
  }
}

TEST_F(TableFileCallsTest, SharedOpenMarksTheFileShareable) {
  memory_.SetFileAttributes("T.DBF", 0x20);
  auto file = Open(1);
  ASSERT_EQ(file->ErrorCode(), 0);
  EXPECT_EQ(file->ShareMode(), ShareMode::kShared1);
  const std::vector<DosCall> set = memory_.log().Of(DosCallKind::kSetAttributes);
  ASSERT_EQ(set.size(), 1u);
  // In a set-attributes entry the log's offset field carries the attribute value. The open adds 80
  // to what it read: 20 | 80 = A0, so the bits already set are kept.
  EXPECT_EQ(set[0].offset, 0xA0u);
  EXPECT_EQ(Close(file), 0);

  // A failed read of the attributes counts as 0; failures change nothing else.
  FaultDosServices faults(memory_);
  // With the read refused, the old attributes count as 0 and the open sets 80 alone. That set is
  // refused as well, and the open still succeeds: marking the file is not a condition for using
  // it.
  faults.FailCall(DosCallKind::kGetAttributes, 1, 2);
  faults.FailCall(DosCallKind::kSetAttributes, 1, 5);
  memory_.log().Clear();
  auto again = Open(2, &faults);
  EXPECT_EQ(again->ErrorCode(), 0);
  EXPECT_EQ(faults.log().Of(DosCallKind::kSetAttributes).at(0).offset, 0x80u);
  EXPECT_EQ(Close(again), 0);
}

// Whether a read found the file's end is the last read's fact: a record
// whose lock is refused was not read at all, so it found nothing either way.
TEST_F(TableFileCallsTest, RefusedLockLeavesNoEndOfFileFromTheReadBefore) {
  TableBuilder table({{"NAME", 'C', 10, 0}});
  // The file ends at 87 while the header counts 5 records. Records 4 and 5 are therefore valid by
  // number but wholly beyond the end, so reading either would get no bytes.
  table.Record({"one"}).Record({"two"}).HeaderRecordCount(5).NoEndMark();
  memory_.AddFile("T.DBF", table.Build());
  FaultDosServices faults(memory_);
  auto file = Open(2, &faults);
  ASSERT_EQ(file->ErrorCode(), 0);
  uint8_t record[11];
  EXPECT_EQ(file->ReadRecordUnderLock(4, record), code::kDiskReadError);
  EXPECT_TRUE(file->ReadFoundFileEnd());
  faults.FailCall(DosCallKind::kLockWait, 1, 33);
  EXPECT_EQ(file->ReadRecordUnderLock(5, record), code::kLocked);
  EXPECT_FALSE(file->ReadFoundFileEnd());
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileCallsTest, SingleUserOpenMakesNoLockOrAttributeCall) {
  auto file = Open(0);
  ASSERT_EQ(file->ErrorCode(), 0);
  // The same reads as a shared open, without the attribute calls and without a single lock. The
  // header can be read first because the new handle stands at 0.
  EXPECT_EQ(Calls(), "open T.DBF; read 0+32; seek 32; read 32+8224=67; seek 65; read 65+11");
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileCallsTest, SharedRecordReadIsLockedReadAndUnlocked) {
  auto file = Open(2);
  ASSERT_EQ(file->ErrorCode(), 0);
  memory_.log().Clear();
  uint8_t record[11];
  int16_t deleted = 7;
  ASSERT_EQ(file->LockRecordRange(2, 1, kLockWait), 0);
  ASSERT_EQ(file->ReadRecord(2, record, &deleted), 0);
  ASSERT_EQ(file->LockRecordRange(2, 1, kUnlock), 0);
  EXPECT_EQ(Calls(), "lockwait 76+11; seek 76; read 76+11; unlock 76+11");
  // The header refresh of a read past the known end.
  ASSERT_EQ(file->LockNrRecs(kLockWait), 0);
  ASSERT_EQ(file->RereadHeader(), 0);
  ASSERT_EQ(file->LockNrRecs(kUnlock), 0);
  // The count is locked while the header is read again, so another station cannot be changing it
  // at that moment. This read needs the seek to 0, unlike the one at the open.
  EXPECT_EQ(Calls(), "lockwait 4+4; seek 0; read 0+32; unlock 4+4");
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileCallsTest, BlockServesARepeatedReadOnlyInSingleUserMode) {
  struct Case {
    uint16_t mode;
    size_t reads_of_record_2;
    size_t reads_of_record_1;
  };
  for (const Case& c : {Case{0, 1, 0}, Case{2, 2, 2}}) {
    SCOPED_TRACE(c.mode);
    auto file = Open(c.mode);
    ASSERT_EQ(file->ErrorCode(), 0);
    memory_.log().Clear();
    uint8_t record[11];
    int16_t deleted = 7;
    ASSERT_EQ(file->ReadRecord(2, record, &deleted), 0);
    ASSERT_EQ(file->ReadRecord(2, record, &deleted), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 11), " two       ");
    // Counts the reads that overlap bytes 76 to 86. Two reads of record 2 cost one disk read in
    // single-user mode, but two in shared mode, where another station may have changed the record
    // in between.
    EXPECT_EQ(memory_.log().CountTouching(DosCallKind::kRead, 76, 11), c.reads_of_record_2);
    memory_.log().Clear();
    // Record 1 was read by the open and is no longer in the block.
    ASSERT_EQ(file->ReadRecord(1, record, &deleted), 0);
    ASSERT_EQ(file->ReadRecord(1, record, &deleted), 0);
    // Reading record 2 pushed record 1 out of the one-record block. Single-user mode therefore
    // needs one read to bring it back and none for the repeat; shared mode reads it both times.
    EXPECT_EQ(memory_.log().Count(DosCallKind::kRead), c.mode == 0 ? 1u : 2u);
    EXPECT_EQ(Close(file), 0);
  }
}

TEST_F(TableFileCallsTest, SingleUserReadAfterOpenIsServedFromTheBlock) {
  auto file = Open(0);
  ASSERT_EQ(file->ErrorCode(), 0);
  memory_.log().Clear();
  uint8_t record[11];
  int16_t deleted = 7;
  ASSERT_EQ(file->ReadRecord(1, record, &deleted), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 11), " one       ");
  // The open has already read record 1 into the block, so the first read after it makes no DOS
  // call at all.
  EXPECT_EQ(memory_.log().size(), 0u);
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileCallsTest, EveryWriteIsPositionedWrittenAndCommittedBeforeItReturns) {
  for (uint16_t mode : {uint16_t{0}, uint16_t{2}}) {
    SCOPED_TRACE(mode);
    memory_.AddFile("T.DBF", Small().Build());
    auto file = Open(mode);
    ASSERT_EQ(file->ErrorCode(), 0);
    const std::string record = "*one       ";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());
    // Shared, each raw write is made under its record's lock, as
    // LockedRecord makes it; the lock's calls are not the write's.
    auto lock = [&](int32_t n, uint16_t type) {
      if (mode == 2) {
        EXPECT_EQ(file->LockRecordRange(n, 1, type), 0);
      }
      // Runs in both modes, after the lock or unlock, so the comparison that follows holds the
      // calls of the write alone and is the same for mode 0 and mode 2.
      memory_.log().Clear();
    };
    lock(1, kLockWait);
    // Record 1 is in the block: the write goes straight to the file.
    ASSERT_EQ(DBFFileTestPeer::WriteRecord(*file, 1, bytes), 0);
    // The handle numbers show that the commit closes the duplicate, #6, and not the table's own
    // handle, #5. Closing the duplicate flushes the data while the file stays open.
    EXPECT_EQ(memory_.log().Summary(true), "seek #5 65; write #5 65+11; dup #5; close #6");
    EXPECT_EQ(memory_.FileBytes("T.DBF").substr(65, 11), record);
    lock(1, kUnlock);
    lock(3, kLockWait);
    // Record 3 is not: the block is positioned on it first.
    ASSERT_EQ(DBFFileTestPeer::WriteRecord(*file, 3, bytes), 0);
    // The block has moved on to record 3, which costs a read first. That read ends at 98, so the
    // seek back to 87 is needed before the write.
    EXPECT_EQ(Calls(), "seek 87; read 87+11; seek 87; write 87+11; dup; close");
    EXPECT_EQ(Bytes(DBFFileTestPeer::BlockBuffer(*file).data(), 11), record);
    lock(3, kUnlock);
    lock(4, kLockWait);
    // Record 4, past the last: no read, and the block takes it.
    ASSERT_EQ(DBFFileTestPeer::WriteRecord(*file, 4, bytes), 0);
    EXPECT_EQ(Calls(), "seek 98; write 98+11; dup; close");
    EXPECT_EQ(DBFFileTestPeer::BlockFirst(*file), 4);
    EXPECT_EQ(DBFFileTestPeer::BlockHeld(*file), 1);
    // Writing the same record again must not count it twice: the block still holds 1 record.
    ASSERT_EQ(DBFFileTestPeer::WriteRecord(*file, 4, bytes), 0);
    EXPECT_EQ(DBFFileTestPeer::BlockHeld(*file), 1);
    lock(4, kUnlock);
    EXPECT_EQ(file->NrRecs(), 3);
    Calls();
    EXPECT_EQ(Close(file), 0);
    // The writes marked the header dirty, so the close puts all 32 bytes back. The count in them
    // is still 3, as the appended record 4 did not raise it.
    EXPECT_EQ(Calls(), "seek 0; write 0+32; close");
    EXPECT_EQ(memory_.FileBytes("T.DBF").substr(0, 32), Small().Build().substr(0, 32));
  }
}

TEST_F(TableFileCallsTest, FailedWriteStepsGiveTheirCodes) {
  struct Case {
    const char* what;
    DosCallKind kind;
    bool shorten;
    DosCode code;
    int16_t expected;
    const char* calls;
  };
  // A shortened call reports no DOS error but transfers 5 of 11 bytes, which the table file turns
  // into its own code 101. The other failures keep the DOS code. The commit fails at the close of
  // the duplicate, after the write has gone through.
  const Case cases[] = {
      {"seek", DosCallKind::kSeek, false, 6, 6, "seek 65 !6"},
      {"short write", DosCallKind::kWrite, true, 0, 101, "seek 65; write 65+11=5"},
      {"write", DosCallKind::kWrite, false, 160, 160, "seek 65; write 65+11=0 !160"},
      {"commit", DosCallKind::kClose, false, 160, 160, "seek 65; write 65+11; dup; close !160"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_.AddFile("T.DBF", Small().Build());
    FaultDosServices faults(memory_);
    auto file = Open(0, &faults);
    ASSERT_EQ(file->ErrorCode(), 0);
    faults.log().Clear();
    if (c.shorten) {
      faults.ShortenCall(c.kind, 1, 5);
    } else {
      faults.FailCall(c.kind, 1, c.code);
    }
    const std::string record = "*one       ";
    EXPECT_EQ(
        DBFFileTestPeer::WriteRecord(*file, 1, reinterpret_cast<const uint8_t*>(record.data())),
        c.expected);
    EXPECT_EQ(file->ErrorCode(), c.expected);
    EXPECT_EQ(faults.log().Summary(), c.calls);
    // The header becomes dirty only after the write and its commit have both succeeded. Even in
    // the commit case, where the bytes did reach the file, the close therefore leaves the header
    // alone.
    EXPECT_FALSE(DBFFileTestPeer::HeaderDirty(*file));
    // The block takes the new record before the file does, so after a failed write the two can
    // differ.
    EXPECT_EQ(Bytes(DBFFileTestPeer::BlockBuffer(*file).data(), 11),
              record);  // the block has the new contents
    faults.log().Clear();
    EXPECT_EQ(Close(file), 0);
    EXPECT_EQ(faults.log().Summary(), "seek 0; close");  // no header write
  }
}

TEST_F(TableFileCallsTest, FailedOpenStepsGiveTheirCodes) {
  struct Case {
    const char* what;
    uint16_t mode;
    DosCallKind kind;
    uint32_t nth;
    bool shorten;
    DosCode code;
    int16_t expected;
    bool accepted;  // Status 505: the close closes the file
    // Locks held once the open returned: a failed step gives back every one
    // it took, the share slot too, before anything can report it.
    uint32_t locks_left;
  };
  // The number selects the step: read 1 is the header, 2 the descriptors, 3 record 1; seek 1 goes
  // to 32, seek 2 to 65. Unlock 2 is the one for the record count, since unlock 1 belongs to the
  // share test. In the shortened cases the code column holds the bytes delivered, 31 of 32 and 10
  // of 11, and the answer is 100.
  const Case cases[] = {
      {"open", 0, DosCallKind::kOpen, 1, false, 3, 3, false, 0},
      {"header read", 0, DosCallKind::kRead, 1, false, 161, 161, false, 0},
      {"header read, shared", 2, DosCallKind::kRead, 1, false, 161, 161, false, 0},
      {"short header", 2, DosCallKind::kRead, 1, true, 31, 100, false, 0},
      {"NrRecs lock", 2, DosCallKind::kLockWait, 1, false, 36, 545, false, 0},
      {"NrRecs unlock", 2, DosCallKind::kUnlock, 2, false, 6, 540, false, 0},
      {"descriptor seek", 0, DosCallKind::kSeek, 1, false, 6, 6, true, 0},
      {"descriptor seek, shared", 2, DosCallKind::kSeek, 1, false, 6, 6, true, 0},
      {"descriptor read", 0, DosCallKind::kRead, 2, false, 161, 161, true, 0},
      {"descriptor read, shared", 2, DosCallKind::kRead, 2, false, 161, 161, true, 0},
      {"record 1 seek", 0, DosCallKind::kSeek, 2, false, 6, 6, true, 0},
      // Shared, the block never serves a read: record 1 is read again under
      // its lock when it is wanted, and the open goes on without it, holding
      // its share slot.
      {"record 1 read, shared", 2, DosCallKind::kRead, 3, false, 154, 0, true, 1},
      {"record 1 read", 0, DosCallKind::kRead, 3, false, 154, 154, true, 0},
      {"record 1 short", 0, DosCallKind::kRead, 3, true, 10, 100, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultDosServices faults(memory_);
    if (c.shorten) {
      faults.ShortenCall(c.kind, c.nth, c.code);
    } else {
      faults.FailCall(c.kind, c.nth, c.code);
    }
    auto file = Open(c.mode, &faults);
    EXPECT_EQ(file->ErrorCode(), c.expected);
    // Makes sure that the chosen call took place. If the order of the open's calls changes, a
    // number could miss its step, and the case would otherwise pass without testing it.
    EXPECT_EQ(faults.FaultsFired(), 1u);
    EXPECT_EQ(file->Status() == code::kProperlyOpened, c.accepted);
    if (c.accepted && c.expected != 0) {
      EXPECT_EQ(DBFFileTestPeer::BlockBuffer(*file).data(), nullptr);
    }
    // The shared open that went on without record 1 has its block allocated but empty, so nothing
    // stale can be taken for record 1.
    if (c.expected == 0) {
      EXPECT_NE(DBFFileTestPeer::BlockBuffer(*file).data(), nullptr);
      EXPECT_EQ(DBFFileTestPeer::BlockHeld(*file), 0);
    }
    EXPECT_EQ(memory_.LockCount("T.DBF"), c.locks_left);
    EXPECT_EQ(file->Locks().HeldBesidesShareSlot(), 0);
    if (c.kind == DosCallKind::kLockWait) {
      // The unlock of a lock never granted is not made.
      EXPECT_EQ(faults.log().CountAt(DosCallKind::kUnlock, kNrRecsOffset), 0u);
    }
    EXPECT_EQ(Close(file), c.accepted ? 0 : code::kDbfNotProperlyOpened);
    // Refused before the header was accepted, the close answers 506 and the
    // handle goes all the same.
    EXPECT_EQ(memory_.OpenHandleCount(), 0u);
    EXPECT_EQ(heap_.InUse(), 0u);
  }
}

TEST_F(TableFileCallsTest, FailedShareTestClosesTheFileAgain) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> held;  // by another station
    int16_t expected;
    int16_t slot;
  };
  // The open takes the lowest free slot: with 0, 1 and 3 held it gets 2. With 100 slots, holding 0
  // to 98 leaves 99, and holding them all ends in 540 with the slot equal to kShareSlots.
  const Case cases[] = {
      // Another station in the middle of its own test: locking works.
      {"share-test byte held", {{kShareTestOffset, 1}}, 0, 0},
      {"share-test byte and slot 0 held", {{kShareTestOffset, 1}, {kShareSlotOffset, 1}}, 0, 1},
      {"every slot held", {{kShareSlotOffset, 100}}, 540, kShareSlots},
      {"slot 0 held", {{kShareSlotOffset, 1}}, 0, 1},
      {"slots 0, 1 and 3 held", {{kShareSlotOffset, 2}, {kShareSlotOffset + 3, 1}}, 0, 2},
      {"slots 0 to 98 held", {{kShareSlotOffset, 99}}, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_.ReleaseForeignLocks("T.DBF");
    for (const auto& range : c.held) memory_.HoldForeignLock("T.DBF", range.first, range.second);
    auto file = Open(2);
    EXPECT_EQ(file->ErrorCode(), c.expected);
    EXPECT_EQ(file->Locks().ShareSlot(), c.slot);
    EXPECT_EQ(file->IsOpen(), c.expected == 0);
    // Unlike a failed header read, which leaves the handle for the close, a failed search for a
    // slot closes the file inside the open. The close that follows therefore finds nothing open
    // and answers 506.
    EXPECT_EQ(memory_.OpenHandleCount(), c.expected == 0 ? 1u : 0u);
    EXPECT_EQ(Close(file), c.expected == 0 ? 0 : code::kDbfNotProperlyOpened);
  }
  // Any other refusal of the share-test byte's lock or unlock fails the test.
  memory_.ReleaseForeignLocks("T.DBF");
  // Code 33 on the test byte would mean that it is merely held. The codes 1 and 6 used here do
  // not, so locking is taken not to work, and the open stops before it tries a slot.
  for (DosCallKind kind : {DosCallKind::kLock, DosCallKind::kUnlock}) {
    FaultDosServices faults(memory_);
    faults.FailCall(kind, 1, kind == DosCallKind::kLock ? 1 : 6);
    auto file = Open(2, &faults);
    EXPECT_EQ(file->ErrorCode(), code::kLocked);
    EXPECT_EQ(faults.log().CountAt(DosCallKind::kLock, kShareSlotOffset), 0u);
    EXPECT_EQ(memory_.OpenHandleCount(), 0u);
    EXPECT_EQ(Close(file), code::kDbfNotProperlyOpened);
  }
}

// A policy that does not return. _exit skips the flushing of streams, hence the explicit fflush:
// the exit test reads this line from stderr. The code serves as the exit status.
void PrintRuntimeErrorAndExit(uint16_t code, CodeLocation where) {
  std::fprintf(stderr, "%s\n", RuntimeErrorLine(code, where).c_str());
  std::fflush(stderr);
  _exit(code);
}

TEST_F(TableFileCallsTest, FailedCloseAfterFailedShareTestStopsTheProgram) {
  // The statement runs in a child process, so the policy set in it does not reach the tests that
  // follow. Refusing all locks fails the share test, and the close made in response then fails
  // with 6.
  EXPECT_EXIT(
      {
        SetRuntimeErrorPolicy(PrintRuntimeErrorAndExit);
        FaultDosServices faults(memory_);
        faults.RefuseLocks();
        faults.FailCall(DosCallKind::kClose, 1, 6);
        Open(2, &faults);
      },
      ::testing::ExitedWithCode(6), "Runtime error 6 at 0003:02D1");
}

TEST_F(TableFileCallsTest, WithoutAPolicyAFailedCloseAfterFailedShareTestIsThe540OfTheOpen) {
  ASSERT_EQ(SetRuntimeErrorPolicy(nullptr), nullptr);
  {
    // The same faults without a policy: the failed close does not end the program, and the open
    // reports the lock failure that came first.
    FaultDosServices faults(memory_);
    faults.RefuseLocks();
    faults.FailCall(DosCallKind::kClose, 1, 6);
    auto file = Open(2, &faults);
    EXPECT_EQ(file->ErrorCode(), code::kLocked);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(faults.log().Count(DosCallKind::kClose), 1u);
    EXPECT_EQ(Close(file), code::kDbfNotProperlyOpened);
    // The object gave up its handle after the failed close. Trying again could close a file that
    // has since been given the same number.
    EXPECT_EQ(faults.log().Count(DosCallKind::kClose), 1u);  // never tried twice
  }
  auto file = Open(2);
  EXPECT_EQ(file->ErrorCode(), 0);
  EXPECT_EQ(Close(file), 0);
}

TEST_F(TableFileCallsTest, CloseFailuresGiveTheirCodes) {
  struct Case {
    const char* what;
    DosCallKind kind;
    bool shorten;
    DosCode code;
    int16_t expected;
    bool closed;
  };
  const Case cases[] = {
      // The handle goes in every case: the object goes with it.
      {"seek", DosCallKind::kSeek, false, 6, 6, true},
      {"short header write", DosCallKind::kWrite, true, 31, 101, true},
      {"header write", DosCallKind::kWrite, false, 160, 160, true},
      {"close", DosCallKind::kClose, false, 160, 160, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_.AddFile("T.DBF", Small().Build());
    FaultDosServices faults(memory_);
    auto file = Open(0, &faults);
    ASSERT_EQ(file->ErrorCode(), 0);
    const std::string record = "*one       ";
    // This write makes the header dirty; without it the close would have no header write to fail.
    // The fault is armed afterwards, so the closing of the commit's duplicate does not use it up.
    ASSERT_EQ(
        DBFFileTestPeer::WriteRecord(*file, 1, reinterpret_cast<const uint8_t*>(record.data())), 0);
    if (c.shorten) {
      faults.ShortenCall(c.kind, 1, c.code);
    } else {
      faults.FailCall(c.kind, 1, c.code);
    }
    const DosHandle handle = DBFFileTestPeer::Handle(*file);
    // The close goes on after a failed step and answers the first failure, so the handle and the
    // memory are released in the seek and write cases too.
    EXPECT_EQ(Close(file), c.expected);
    EXPECT_EQ(memory_.IsOpen(handle), !c.closed);
    if (!c.closed) {
      EXPECT_EQ(memory_.Close(handle), 0);
    }
    EXPECT_EQ(heap_.InUse(), 0u);  // the lists go with the object in every case
  }
}

TEST_F(TableFileCallsTest, FailedHeaderRereadKeepsTheHeaderAndCount) {
  FaultDosServices faults(memory_);
  auto file = Open(2, &faults);
  ASSERT_EQ(file->ErrorCode(), 0);
  std::string changed = Small().Build();
  changed[4] = 9;
  changed[1] = 1;
  memory_.AddFile("T.DBF", changed);
  // Delivers 8 of 32 bytes, enough to contain the new count of 9. The old header and count must
  // still stay: a partial header is not taken over.
  faults.ShortenCall(DosCallKind::kRead, 1, 8);
  EXPECT_EQ(file->RereadHeader(), code::kDiskReadError);
  EXPECT_EQ(file->ErrorCode(), code::kDiskReadError);
  EXPECT_EQ(file->NrRecs(), 3);
  EXPECT_EQ(Bytes(file->Header(), 32), Small().Build().substr(0, 32));
  faults.FailCall(DosCallKind::kSeek, 1, 6);
  EXPECT_EQ(file->RereadHeader(), 6);
  EXPECT_EQ(file->RereadHeader(), 0);
  EXPECT_EQ(file->NrRecs(), 9);
  EXPECT_EQ(Bytes(file->Header(), 32), changed.substr(0, 32));
  // A count no record number reaches, written by another station: refused
  // as at the open, and the count and header read before stay.
  std::string damaged = changed;
  // Byte 7 is the count's highest byte. 80 there makes it 80000009, beyond a signed 32-bit number,
  // so the re-read keeps the last good header and its count of 9.
  damaged[7] = static_cast<char>(0x80);
  memory_.AddFile("T.DBF", damaged);
  EXPECT_EQ(file->RereadHeader(), code::kNotDbfFormat);
  EXPECT_EQ(file->NrRecs(), 9);
  EXPECT_EQ(Bytes(file->Header(), 32), changed.substr(0, 32));
  EXPECT_EQ(Close(file), 0);
}

// A heap that logs every request and can answer one MaxAvail query with less
// than it has, to put the free memory exactly at one check's threshold.
class LoggingHeap : public Heap {
 public:
  // What is free and what is in use add up to the budget as long as each release names the size
  // that was requested.
  explicit LoggingHeap(uint32_t budget) : free_(budget) {}
  // Queries are numbered from 1. The number is 0 until this is called, which no query matches, so
  // without a cap the heap tells the truth.
  void CapQuery(int nth, uint32_t answer) {
    cap_query_ = nth;
    cap_ = answer;
  }
  uint32_t MaxAvail() const override {
    ++queries_;
    // The cap changes this one answer and not the budget, so an allocation that follows can still
    // succeed. It applies only below the real figure; the heap does not promise more than it has.
    uint32_t answer = queries_ == cap_query_ && cap_ < free_ ? cap_ : free_;
    log_ += "max=" + std::to_string(answer) + "; ";
    return answer;
  }
  void* Allocate(uint32_t size) override {
    // Logged before the size is checked, so a refused request appears in the log too.
    log_ += "alloc " + std::to_string(size) + "; ";
    if (size > free_) return nullptr;
    free_ -= size;
    in_use_ += size;
    return ::operator new(size);
  }
  void Release(void* block, uint32_t size) override {
    log_ += "release " + std::to_string(size) + "; ";
    free_ += size;
    in_use_ -= size;
    ::operator delete(block);
  }
  // Takes from the budget without handing out memory. The open uses it for the table object
  // itself, and the close returns the same amount through Uncharge.
  bool Charge(uint32_t size) override {
    log_ += "charge " + std::to_string(size) + "; ";
    if (size > free_) return false;
    free_ -= size;
    in_use_ += size;
    return true;
  }
  void Uncharge(uint32_t size) override {
    log_ += "uncharge " + std::to_string(size) + "; ";
    free_ += size;
    in_use_ -= size;
  }
  std::string TakeLog() {
    std::string log = log_;
    log_.clear();
    return log;
  }
  uint32_t in_use() const { return in_use_; }

 private:
  uint32_t free_;
  uint32_t in_use_ = 0;
  mutable int queries_ = 0;
  int cap_query_ = 0;
  uint32_t cap_ = 0;
  mutable std::string log_;
};

TEST_F(TableFileCallsTest, EveryBufferIsCheckedAgainstTheLargestFreeBlock) {
  const uint32_t kBudget = 1 << 20;
  const uint32_t kFree = kBudget - DBFFile::kSize;
  {
    LoggingHeap heap(kBudget);
    auto file =
        DBFFile::DBFFileOpen(memory_, heap, "T.DBF", OpenMode::kShared, kOpenReadWriteDenyNone);
    ASSERT_EQ(file->ErrorCode(), 0);
    const std::string f = std::to_string(kFree);
    // Each buffer is preceded by a query. The 8224-byte descriptor area is released before the
    // field list is requested, so the second query shows the full figure again. The field list
    // takes 16 bytes for its one field, the block 11, one record.
    EXPECT_EQ(heap.TakeLog(), "charge 1388; max=" + f + "; alloc 8224; release 8224; max=" + f +
                                  "; alloc 16; max=" + std::to_string(kFree - 16) + "; alloc 11; ");
    EXPECT_EQ(Close(file), 0);
    EXPECT_EQ(heap.TakeLog(), "release 16; release 11; uncharge 1388; ");
    EXPECT_EQ(heap.in_use(), 0u);
  }
  struct Case {
    const char* what;
    int query;
    uint32_t answer;
    int16_t expected;
  };
  // The query number picks the check: 1 the descriptor area, 2 the field list, 3 the block. The
  // block needs its 11 bytes and 256 to spare, so 267 passes and 266 fails; the other two need
  // just their own size.
  const Case cases[] = {
      {"descriptor area short by 1", 1, 8223, 514},
      {"descriptor area exact", 1, 8224, 0},
      {"field list short by 1", 2, 15, 514},
      {"field list exact", 2, 16, 0},
      {"block and margin short by 1", 3, 11 + 255, 514},
      {"block and margin exact", 3, 11 + 256, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggingHeap heap(kBudget);
    heap.CapQuery(c.query, c.answer);
    auto file =
        DBFFile::DBFFileOpen(memory_, heap, "T.DBF", OpenMode::kSingleUser, kOpenReadWriteDenyNone);
    EXPECT_EQ(file->ErrorCode(), c.expected);
    // When the third check fails the field list has already been built, and it stays in the object
    // until the close.
    EXPECT_EQ(file->FieldDescriptors().data() != nullptr, c.expected == 0 || c.query == 3);
    EXPECT_EQ(DBFFileTestPeer::BlockBuffer(*file).data() != nullptr, c.expected == 0);
    const std::string log = heap.TakeLog();
    if (c.expected != 0) {
      // Nothing is asked for after the check that failed.
      const std::string last = "max=" + std::to_string(c.answer) + "; ";
      ASSERT_GE(log.size(), last.size());
      // The log has to end with the refused query, so neither an allocation nor a release follows.
      // For the field list this also shows that the descriptor area was given back before the
      // check.
      EXPECT_EQ(log.substr(log.size() - last.size()), last);
    }
    EXPECT_EQ(Close(file), 0);
    EXPECT_EQ(heap.in_use(), 0u);
  }
}

TEST_F(TableFileCallsTest, RefusedAllocationIsAMemoryError) {
  // Here the queries find enough memory but the allocation itself is refused, so the result of the
  // allocation has to be tested as well as the size beforehand.
  for (uint32_t nth : {2u, 3u, 4u}) {  // area, field list, block; the 1st is the charge
    SCOPED_TRACE(nth);
    BudgetHeap heap(1 << 20);
    heap.FailFromRequest(nth);
    auto file =
        DBFFile::DBFFileOpen(memory_, heap, "T.DBF", OpenMode::kSingleUser, kOpenReadWriteDenyNone);
    EXPECT_EQ(file->ErrorCode(), code::kMemoryAllocation);
    EXPECT_EQ(Close(file), 0);
    EXPECT_EQ(heap.InUse(), 0u);
  }
}

// The table and the memo file take the DOS open mode from their caller, and the table has to
// remember it, because a commit may need to open the file again long after the first open.
TEST(FileOpenModeTest, TheModeGivenAtOpenServesTheOpenAndEveryCommit) {
  MemoryDosServices memory;
  memory.AddFile("T.DBF", Small().Build());
  memory.AddFile("T.DBT", testing::MemoFileBytes(1));
  BudgetHeap heap(1 << 20);
  for (uint8_t mode : {uint8_t{2}, kOpenReadWriteDenyNone}) {
    SCOPED_TRACE(int{mode});
    memory.log().Clear();
    // A commit that cannot duplicate the handle opens the file again, in
    // the same mode.
    FaultDosServices faults(memory);
    faults.RefuseDuplicate();
    auto file = DBFFile::DBFFileOpen(faults, heap, "T.DBF", OpenMode::kSingleUser, mode);
    ASSERT_EQ(file->ErrorCode(), 0);
    const std::string record = " one       ";
    // Record 1 is written unchanged. What matters is its commit, which opens T.DBF a second time
    // because the duplicate is refused.
    ASSERT_EQ(
        DBFFileTestPeer::WriteRecord(*file, 1, reinterpret_cast<const uint8_t*>(record.data())), 0);
    auto memo = DBTFile::DBTInit(memory, heap, "T.DBT", OpenMode::kSingleUser, mode,
                                 DBTFile::Variant::kDBase3);
    ASSERT_EQ(memo->ErrorCode(), 0);
    const std::vector<DosCall> opens = memory.log().Of(DosCallKind::kOpen);
    // The first open of the table, the reopen by its commit and the open of the memo file. In an
    // open entry the log's offset field holds the mode, so all three can be compared with the one
    // that was given.
    ASSERT_EQ(opens.size(), 3u);
    for (const DosCall& open : opens) EXPECT_EQ(open.offset, mode);
    EXPECT_EQ(DBFFile::DBFFileClose(file), 0);
    EXPECT_EQ(DBTFile::DBTDone(memo), 0);
  }
}

}  // namespace
}  // namespace agenda
