/*
 * Exercises the life of a table object, from engine start-up through open and close to error
 * reports, against small files that the tests write themselves. Most tests build a file with
 * TableBuilder, let Open run the table's initialisation, then compare the error code with the
 * process name left in the shared context, which tells how far the open got. The cases pin the
 * order of that open: table file, field check, record buffers, image, index list, go-top, memo
 * file. Test peers reach into the context and the table to plant state that the public calls do
 * not set directly. Byte counts on the heap and on a limited budget show what each stage holds and
 * that closing returns it.
 */
#include "table/dbf_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "errors/error_object.h"
#include "table/dbf_table_test_peer.h"
#include "table/engine_context_test_peer.h"
#include "tests/support/table_test_support.h"

namespace agenda::testing {
namespace {

// --- Engine start-up -------------------------------------------------------

TEST(StartTableEngineTest, SetsOpenModeAndEmptiesDefaultDirectory) {
  EngineContext context;
  EXPECT_EQ(context.FileOpenMode(), 2);  // as DOS starts a program
  // The directory is made non-empty first, so that finding it empty afterwards proves
  // StartTableEngine cleared it, not that it was empty from the start. The open mode likewise goes
  // from 2 to 0x42, which is 2 with 0x40 added.
  EngineContextTestPeer::SetDefaultDirectory(context, "C:\\OLD\\");
  StartTableEngine(&context);
  EXPECT_EQ(context.FileOpenMode(), 0x42);
  EXPECT_TRUE(context.DefaultDirectory().empty());
}

// --- File names --------------------------------------------------------------

struct NameCase {
  const char* given;
  // An empty string means that no default directory is set.
  const char* default_directory;
  const char* file_name;
  // Keeps the case it was given in: "Agendas" stays "Agendas", while the file name built from it
  // becomes "AGENDAS.DBF".
  const char* table_name;
  const char* memo_name;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.given; }

// TableTest is already a test fixture, so the parameter comes in through WithParamInterface;
// deriving from TestWithParam as well would bring in a second ::testing::Test base.
class FileNameTest : public TableTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, SplitsAndBuildsNames) {
  const NameCase& c = GetParam();
  // Must be set before DBFInit, because the names are put together during the init and a directory
  // set later would come too late for them.
  EngineContextTestPeer::SetDefaultDirectory(context_, c.default_directory);
  // None of these files exists except by accident; only the names matter.
  table_ = DBFTable::DBFInit(context_, dos_, heap_, c.given, "", nullptr, nullptr);
  EXPECT_EQ(table_->FileName().view(), c.file_name);
  EXPECT_EQ(table_->TableName().view(), c.table_name);
  EXPECT_EQ(table_->MemoFileName().view(), c.memo_name);
}

// The memo name is the file name with its extension made to end in T: DBF becomes DBT and XY
// becomes XT, while a bare dot gains the T. An extension that already ends in T, such as DAT,
// therefore gives a memo name equal to the table's own file name.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTest,
    ::testing::Values(
        NameCase{"agendas", "", "AGENDAS.DBF", "agendas", "AGENDAS.DBT"},
        NameCase{"d:\\data\\agendas", "", "D:\\DATA\\AGENDAS.DBF", "agendas",
                 "D:\\DATA\\AGENDAS.DBT"},
        NameCase{"agendas.dat", "", "AGENDAS.DAT", "agendas", "AGENDAS.DAT"},
        NameCase{"agendas.xy", "", "AGENDAS.XY", "agendas", "AGENDAS.XT"},
        NameCase{"agendas.", "", "AGENDAS.", "agendas", "AGENDAS.T"},
        NameCase{"Agendas", "", "AGENDAS.DBF", "Agendas", "AGENDAS.DBT"},
        // The name keeps 8 characters and the extension 4.
        NameCase{"verylongname.dbase", "", "VERYLONG.DBA", "verylong", "VERYLONG.DBT"},
        // A "." in a directory is not an extension, whichever separator ends it.
        NameCase{"c:\\my.dir\\agendas", "", "C:\\MY.DIR\\AGENDAS.DBF", "agendas",
                 "C:\\MY.DIR\\AGENDAS.DBT"},
        NameCase{"./data.d/agendas", "", "./DATA.D/AGENDAS.DBF", "agendas", "./DATA.D/AGENDAS.DBT"},
        NameCase{"x:agendas", "", "X:AGENDAS.DBF", "agendas", "X:AGENDAS.DBT"},
        // The default directory stands in only for a missing one.
        NameCase{"agendas", "e:\\tables\\", "E:\\TABLES\\AGENDAS.DBF", "agendas",
                 "E:\\TABLES\\AGENDAS.DBT"},
        NameCase{"d:\\data\\agendas", "e:\\tables\\", "D:\\DATA\\AGENDAS.DBF", "agendas",
                 "D:\\DATA\\AGENDAS.DBT"}));

TEST_F(TableTest, OnlyTheFirst79CharactersNameTheTable) {
  // 81 characters: the cut at 79 leaves the name "agendasx".
  std::string given = std::string(70, 'a') + "\\agendasxyz";
  table_ = DBFTable::DBFInit(context_, dos_, heap_, given, "", nullptr, nullptr);
  // The directory part then keeps its first 67 characters.
  EXPECT_EQ(table_->FileName().view(), std::string(67, 'A') + "AGENDASX.DBF");
  // The two cuts act one after the other. 70 + 1 + 10 characters are cut to 79, which drops "yz";
  // the directory part, 71 characters with its backslash, is then cut to 67 and so loses the
  // separator too. 67 + 8 + 4 makes 79 characters again.
  EXPECT_EQ(table_->TableName().view(), "agendasx");
}

// --- Image layout and blank record ----------------------------------------------

TEST_F(TableTest, AgendaFieldsGiveImageSize41AndThe38ByteBlankRecord) {
  Write(TableBuilder(AgendaFields()).Record({"first", "19950101", "    1.00", "T", ""}));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(table_->ImageSize(), 41);
  // Filled with 0xEE so that a byte DBFBlankRecord leaves unwritten shows up in the comparison.
  // The 38 bytes are the flag, then 10 + 8 + 8 + 1 + 10 for the fields. A blank numeric is a
  // right-aligned 0 and a blank logical is T, not a space.
  std::vector<uint8_t> blank(38, 0xEE);
  table_->DBFBlankRecord(blank.data());
  EXPECT_EQ(Bytes(blank.data(), blank.size()), " " + std::string(10, ' ') + std::string(8, ' ') +
                                                   "       0" + "T" + std::string(10, ' '));
  table_->DBFBlankRecord(nullptr);  // nothing, and no crash
}

TEST_F(TableTest, FieldOfAnotherTypeGetsItsOwnSlotAndKeepsLaterFieldsInPlace) {
  // "F" (float) and "B" (binary) are not image types; the numeric behind
  // them must still read from its own bytes.
  Write(TableBuilder(
            {{"NAME", 'C', 5, 0}, {"RATE", 'F', 6, 2}, {"BLOB", 'B', 3, 0}, {"COUNT", 'N', 4, 0}})
            .Record({"abcde", "  1.25", "xyz", "  42"}));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  // One leading byte, then a slot for each field. The C, F and B slots take their width plus one
  // byte, so 5, 6 and 3 become 6, 7 and 4; the numeric takes 6 bytes although it is 4 wide in the
  // record. Leaving out the F or B slot would shift COUNT.
  EXPECT_EQ(table_->ImageSize(), 1 + 6 + 7 + 4 + 6);
  EXPECT_EQ(SlotText(*table_, 0), "abcde");
  EXPECT_EQ(SlotText(*table_, 1), "  1.25");
  EXPECT_EQ(SlotText(*table_, 2), "xyz");
  EXPECT_EQ(SlotNumber(*table_, 3), 42.0);

  std::vector<uint8_t> blank(table_->FileObject()->RecordLength());
  table_->DBFBlankRecord(blank.data());
  EXPECT_EQ(Bytes(blank.data(), blank.size()), " " + std::string(5 + 6 + 3, ' ') + "   0");

  // The full rebuild gives the other types' bytes back unchanged.
  std::vector<uint8_t> rebuilt(blank.size());
  // Goes the opposite way from the open: the image that was filled from record 1 is turned back
  // into record bytes, so the result must match the record as written, flag included.
  table_->DBFImageToRecord(table_->PasRec().data(), rebuilt.data());
  EXPECT_EQ(Bytes(rebuilt.data(), rebuilt.size()), " abcde  1.25xyz  42");
}

TEST_F(TableTest, BytesPastTheLastFieldAreBlankInTheBlankRecord) {
  Write(TableBuilder({{"A", 'N', 3, 0}}).RecordLength(7).RawRecord(" 12\x01\x02\x03"));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  std::vector<uint8_t> blank(7);
  table_->DBFBlankRecord(blank.data());
  // The flag, then the 3-wide number as "  0", then three spaces for the part of the 7-byte record
  // that no field covers.
  EXPECT_EQ(Bytes(blank.data(), blank.size()), "   0   ");
}

// --- The open's states and process names -----------------------------------------

TEST_F(TableTest, TableWithoutRecordsOpensWithNoCurrentRecord) {
  Write(TableBuilder(AgendaFields()));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  // Record number 0 means no current record. An empty table reports neither end nor beginning of
  // file, so a caller cannot detect emptiness from those two flags after the open.
  EXPECT_EQ(table_->RecordNumber(), 0);
  EXPECT_FALSE(table_->AtEOF());
  EXPECT_FALSE(table_->AtBOF());
  EXPECT_EQ(table_->DBFRecordCount(), 0);
  EXPECT_EQ(context_.ProcessName().view(), "DBFInitAllocDBT");
  // The pointers handed to the caller must be the table's own buffers and not copies, since
  // callers work on the record and the image through them.
  EXPECT_EQ(record_, table_->RecordBuffer().data());
  EXPECT_EQ(image_, table_->PasRec().data());
  std::vector<uint8_t> blank(38);
  table_->DBFBlankRecord(blank.data());
  // With no record to read, the buffer must hold the blank record rather than whatever the memory
  // contained.
  EXPECT_EQ(Bytes(table_->RecordBuffer().data(), 38), Bytes(blank.data(), 38));
  // The unfilled image's first slot can never equal the mark.
  EXPECT_NE(SlotText(*table_, 0), kMark);
}

TEST_F(TableTest, OpenFillsTheFieldsOfTheObject) {
  Write(TableBuilder(AgendaFields())
            .Record({"first", "19950101", "    1.00", "T", ""})
            .Record({"second", "19950102", "    2.00", "F", ""}));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  EXPECT_TRUE(table_->Shared());  // Linux always has byte-range locks
  EXPECT_EQ(table_->FieldCount(), 5);
  ASSERT_NE(table_->FieldDescriptors(), nullptr);
  EXPECT_EQ(table_->FieldDescriptors()[0].Name.view(), "TEXT");
  EXPECT_EQ(table_->FieldDescriptors()[4].Name.view(), "NOTES");
  EXPECT_EQ(table_->OrderIndex(), 0);
  EXPECT_TRUE(table_->IndexNames().empty());
  EXPECT_EQ(table_->MemoObject(), nullptr);
  // Positioned on record 1.
  EXPECT_EQ(table_->RecordNumber(), 1);
  EXPECT_EQ(SlotText(*table_, 0), "first     ");
  EXPECT_EQ(table_->DBFRecordCount(), 2);
}

// The version byte alone decides whether a memo file is opened. AgendaFields has a memo field in
// each case, and 0x03 and 0xF5 still give no memo object even with the memo file present.
struct VersionCase {
  uint8_t version;
  bool memo_file_present;
  int16_t code;
  bool memo_object;
};

class VersionTest : public TableTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, MemoFileOnlyForMemoVersions) {
  const VersionCase& c = GetParam();
  Write(TableBuilder(AgendaFields()).Version(c.version).Record({"one"}));
  if (c.memo_file_present) WriteWholeFile(dir_.File("agendas.dbt"), MemoFileBytes(1));
  Open();
  EXPECT_EQ(table_->ErrorCode(), c.code);
  // The process name is the last step entered, and the memo step is entered for versions without a
  // memo as well. A successful open therefore also ends under this name.
  EXPECT_EQ(context_.ProcessName().view(), "DBFInitAllocDBT");
  EXPECT_EQ(table_->MemoObject() != nullptr, c.memo_object);
  EXPECT_EQ(table_->RecordNumber(), 1);  // the go-top came before the memo file
}

// In the last two cases the memo file is absent. The open reports the error but keeps the memo
// object and the current record, so a non-null MemoObject does not mean that the memo file was
// opened.
INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         ::testing::Values(VersionCase{0x03, true, 0, false},
                                           VersionCase{0xF5, true, 0, false},
                                           VersionCase{0x83, true, 0, true},
                                           VersionCase{0x8B, true, 0, true},
                                           VersionCase{0x83, false, code::kFileNotFound, true},
                                           VersionCase{0x8B, false, code::kFileNotFound, true}));

struct FailedOpenCase {
  const char* what;
  // Built in full when the case is created, so that the test body only has to write it out.
  std::string bytes;  // the table file; empty: none
  int16_t code;
  const char* process;
};

void PrintTo(const FailedOpenCase& c, std::ostream* os) { *os << c.what; }

class FailedOpenTest : public TableTest, public ::testing::WithParamInterface<FailedOpenCase> {};

// These failures come before the buffers are allocated, so the buffers and the caller's image
// pointer must all be null. That includes the field-list failures, which are reported under the
// step that would have allocated the buffers.
TEST_P(FailedOpenTest, FailsWithItsCodeUnderItsStep) {
  const FailedOpenCase& c = GetParam();
  if (!c.bytes.empty()) WriteWholeFile(TablePath(), c.bytes);
  Open();
  EXPECT_EQ(table_->ErrorCode(), c.code) << c.what;
  EXPECT_EQ(context_.ProcessName().view(), c.process) << c.what;
  EXPECT_EQ(table_->RecordBuffer().data(), nullptr) << c.what;
  EXPECT_EQ(table_->PasRec().data(), nullptr) << c.what;
  EXPECT_EQ(image_, nullptr) << c.what;
}

// A complete agenda table with one record, so that the version byte is the only thing that can
// make the open refuse it.
std::string Version(uint8_t version) {
  return TableBuilder(AgendaFields()).Version(version).Record({"x"}).Build();
}

// The deletion flag counts towards the record length. The agenda fields take 37 bytes and need a
// record of 38, so 37 is refused; a single C5 field needs 6, so 5 is refused.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedOpenTest,
    ::testing::Values(
        FailedOpenCase{"missing", "", code::kFileNotFound, "DBFInitAllocateDBF"},
        FailedOpenCase{"version 04h", Version(0x04), code::kInvalidOperation, "DBFInitAllocateDBF"},
        // Fields reaching beyond the record: nothing may read outside it.
        FailedOpenCase{"fields beyond the record",
                       TableBuilder(AgendaFields()).RecordLength(37).Record({"x"}).Build(),
                       code::kNotDbfFormat, "DBFInitAllocBufs&FLDS"},
        FailedOpenCase{"a field list with no room for the flag",
                       TableBuilder({{"A", 'C', 5, 0}}).RecordLength(5).Build(),
                       code::kNotDbfFormat, "DBFInitAllocBufs&FLDS"}));

// The accepting side of the limit: 1 + 37 = 38 bytes opens, where the failure case one byte
// shorter does not.
TEST_F(TableTest, FieldsThatFillTheRecordExactlyOpen) {
  Write(TableBuilder(AgendaFields()).RecordLength(38).Record({"x"}));
  Open();
  EXPECT_EQ(table_->ErrorCode(), 0);
}

TEST_F(TableTest, IndexListOfBlanksIsEmptyAndAnyOtherIsRefused) {
  Write(TableBuilder(AgendaFields()).Record({"x"}));
  table_ = DBFTable::DBFInit(context_, dos_, heap_, "agendas", "   ", nullptr, nullptr);
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_TRUE(table_->IndexNames().empty());
  Close();
  table_ = DBFTable::DBFInit(context_, dos_, heap_, "agendas", "agendas.ndx", nullptr, nullptr);
  EXPECT_EQ(table_->ErrorCode(), code::kOperationFailed);
  EXPECT_EQ(context_.ProcessName().view(), "DBFOpenIndexes");
  // The index list is handled before the go-top, so a refused list leaves the table without a
  // current record, unlike a memo failure, which comes after it.
  EXPECT_EQ(table_->RecordNumber(), 0);  // no go-top
}

TEST_F(TableTest, OpenIndexesUpperCasesAndEmptiesTheList) {
  Write(TableBuilder(AgendaFields()));
  Open();
  // The length is given explicitly because a plain C string would end at the NUL. The list is
  // treated as empty, so a NUL counts as blank just as a space does.
  ShortString list(std::string_view(" \0 ", 3));
  // Planted so that the later check for 0 shows a real reset. The name "X" put into the index
  // names further down serves the same purpose for DBFCloseIndexes.
  DBFTableTestPeer::SetOrderIndex(*table_, 3);
  table_->DBFOpenIndexes(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(table_->OrderIndex(), 0);
  EXPECT_EQ(table_->ErrorCode(), 0);
  DBFTableTestPeer::IndexNames(*table_).Assign("X");
  table_->DBFCloseIndexes();
  EXPECT_EQ(context_.ProcessName().view(), "DBFCloseIndexes");
  EXPECT_TRUE(table_->IndexNames().empty());
  EXPECT_EQ(table_->OrderIndex(), 0);
}

TEST_F(TableTest, AcceptRecordAcceptsEveryRecord) {
  // The '*' flag marks a deleted record in a dBASE file. Both calls still return true for it, so
  // deletion does not filter records here.
  Write(TableBuilder(AgendaFields()).Record({"x"}, '*'));
  Open();
  EXPECT_TRUE(table_->DBFAcceptRecord());
  EXPECT_TRUE(table_->DBFRecordGood());
  EXPECT_EQ(context_.ProcessName().view(), "DBFRecordGood");
}

// --- Memory thresholds ---------------------------------------------------------------

// C10, D, N8.2, L, M10 and eleven C250: a record of 2788 bytes, wide enough
// that every check before the buffers still passes when the buffers' check
// is one byte short.
std::vector<FieldSpec> WideFields() {
  // Starting from the agenda fields keeps the 10-character text field in slot 0, where the mark is
  // written and read back. The record comes to 38 + 11 * 250 = 2788 bytes.
  std::vector<FieldSpec> fields = AgendaFields();
  for (int i = 0; i < 11; ++i) fields.push_back({"WIDE" + std::to_string(i), 'C', 250, 0});
  return fields;
}

// Listed in the order in which the open reaches these points. The memory test compares the values
// with ">", so a new value must go in at its proper place.
enum class Stop {
  kNoTableFile,
  kTableFileFailed,
  kNoBuffers,
  kNoImage,
  kNoMemo,
  kMemoFailed,
  kOpen
};

struct MemoryCase {
  const char* what;
  // The budget: the heap in use before the check plus this much.
  enum Base { kBeforeTableFile, kBeforeBuffers, kBeforeImage, kBeforeMemo } base;
  // Zero or more is a number of bytes. The values -1 to -4 are codes for amounts known only once
  // the record length and image size have been read, and the test translates them.
  int64_t extra;
  int16_t code;
  const char* process;
  Stop stop;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.what; }

class MemoryTest : public TableTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryTest, EachCheckFailsAtItsThresholdAndPassesOneByteAbove) {
  const MemoryCase& c = GetParam();
  TableBuilder builder(WideFields());
  builder.Version(0x83).Record({kMark.data()});
  Write(builder);
  WriteWholeFile(dir_.File("agendas.dbt"), MemoFileBytes(1));

  // What a full open keeps: the table, the table file with its lists, the
  // two buffers, the image and the memo file.
  const uint32_t record_length = builder.record_length();
  uint32_t full;
  uint32_t image_size;
  // This first open runs on the ordinary heap only to measure what a complete table holds. The
  // case itself runs later on budget_, whose size follows from these figures.
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  full = heap_.InUse();
  image_size = static_cast<uint32_t>(table_->ImageSize());
  Close();
  ASSERT_EQ(heap_.InUse(), 0u);
  ASSERT_EQ(record_length, 2788u);
  // Works backwards from the full total, taking off the allocations in reverse order: memo file,
  // image, then the two record buffers. What remains each time is the heap in use just before that
  // allocation's check. A change in the order of allocation must be followed here.
  const uint32_t before_memo = full - DBTFile::kSize;
  const uint32_t before_image = before_memo - image_size;
  const uint32_t before_buffers = before_image - 2 * record_length;
  uint32_t base = 0;
  switch (c.base) {
    case MemoryCase::kBeforeTableFile:
      // At this point only the table object's own charge is held.
      base = DBFTable::kSize;
      break;
    case MemoryCase::kBeforeBuffers:
      base = before_buffers;
      break;
    case MemoryCase::kBeforeImage:
      base = before_image;
      break;
    case MemoryCase::kBeforeMemo:
      base = before_memo;
      break;
  }
  // With the 2788-byte record, -1 gives 5575 and -2 gives 5576. The image is 41 + 11 * 251 = 2802
  // bytes, so -3 gives 2801 and -4 gives 2802.
  auto extra = [&](int64_t e) -> uint32_t {
    switch (e) {
      case -1:
        return 2 * record_length - 1;
      case -2:
        return 2 * record_length;
      case -3:
        return image_size - 1;
      case -4:
        return image_size;
      default:
        return static_cast<uint32_t>(e);
    }
  };
  budget_.SetFree(base + extra(c.extra));
  Open(&budget_);
  EXPECT_EQ(table_->ErrorCode(), c.code) << c.what;
  EXPECT_EQ(context_.ProcessName().view(), c.process) << c.what;
  // A stage that was reached leaves its object behind even if the object itself failed.
  // kTableFileFailed therefore still expects a file object, and kMemoFailed a memo object.
  const bool has_file = c.stop != Stop::kNoTableFile;
  const bool has_buffers = c.stop > Stop::kNoBuffers;
  const bool has_image = c.stop > Stop::kNoImage;
  const bool has_memo = c.stop > Stop::kNoMemo;
  EXPECT_EQ(table_->FileObject() != nullptr, has_file) << c.what;
  EXPECT_EQ(table_->RecordBuffer().data() != nullptr, has_buffers) << c.what;
  EXPECT_EQ(table_->SavedRecord().data() != nullptr, has_buffers) << c.what;
  EXPECT_EQ(table_->PasRec().data() != nullptr, has_image) << c.what;
  EXPECT_EQ(table_->MemoObject() != nullptr, has_memo) << c.what;
  if (has_image) {
    // The go-top ran before the memo file.
    EXPECT_EQ(table_->RecordNumber(), 1) << c.what;
    // The mark is the first field of record 1. Finding it in slot 0 shows that the image was
    // really filled from the file, even when the memo step failed afterwards.
    EXPECT_EQ(SlotText(*table_, 0), kMark) << c.what;
  }
  Close();
  // Closing must return the whole budget from whichever stage the open stopped at.
  EXPECT_EQ(budget_.InUse(), 0u) << c.what;
}

// The cases come in pairs around each check. With 5575 bytes free the buffers are refused; with
// 5576 they are granted and nothing is left, so the failure moves on to the image. The image pair
// passes its failure on to the memo step in the same way. For the memo file 274 is refused and 275
// passes the check, but the memo object then fails for lack of memory.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, MemoryTest,
    ::testing::Values(
        MemoryCase{"1388 free before the table file", MemoryCase::kBeforeTableFile, 1388,
                   code::kMemoryAllocation, "DBFInitAllocateDBF", Stop::kNoTableFile},
        // One byte more passes the check; the table file then fails on its
        // own 8224-byte descriptor area.
        MemoryCase{"1389 free before the table file", MemoryCase::kBeforeTableFile, 1389,
                   code::kMemoryAllocation, "DBFInitAllocateDBF", Stop::kTableFileFailed},
        MemoryCase{"buffers one byte short", MemoryCase::kBeforeBuffers, -1,
                   code::kMemoryAllocation, "DBFInitAllocBufs&FLDS", Stop::kNoBuffers},
        MemoryCase{"buffers exactly", MemoryCase::kBeforeBuffers, -2, code::kMemoryAllocation,
                   "DBFInitAllocPasRec", Stop::kNoImage},
        MemoryCase{"image one byte short", MemoryCase::kBeforeImage, -3, code::kMemoryAllocation,
                   "DBFInitAllocPasRec", Stop::kNoImage},
        MemoryCase{"image exactly", MemoryCase::kBeforeImage, -4, code::kMemoryAllocation,
                   "DBFInitAllocDBT", Stop::kNoMemo},
        MemoryCase{"274 free before the memo file", MemoryCase::kBeforeMemo, 274,
                   code::kMemoryAllocation, "DBFInitAllocDBT", Stop::kNoMemo},
        MemoryCase{"275 free before the memo file", MemoryCase::kBeforeMemo, 275,
                   code::kMemoryAllocation, "DBFInitAllocDBT", Stop::kMemoFailed},
        MemoryCase{"room for everything", MemoryCase::kBeforeMemo, 274 + 512, 0, "DBFInitAllocDBT",
                   Stop::kOpen}));

TEST_F(TableTest, ImageBeyondTheSixteenBitSizeIsRefused) {
  // 200 fields of 200 characters: an image of 40,201 bytes.
  std::vector<FieldSpec> fields;
  fields.reserve(200);
  for (int i = 0; i < 200; ++i) fields.push_back({"F" + std::to_string(i), 'C', 200, 0});
  Write(TableBuilder(fields));
  Open();
  // The image needs 1 + 200 * 201 = 40,201 bytes, above the signed 16-bit limit of 32,767. The
  // refusal uses the code for lack of memory, and comes after the record buffers were allocated,
  // so those remain while the image size stays 0.
  EXPECT_EQ(table_->ErrorCode(), code::kMemoryAllocation);
  EXPECT_EQ(context_.ProcessName().view(), "DBFInitAllocPasRec");
  EXPECT_NE(table_->RecordBuffer().data(), nullptr);
  EXPECT_EQ(table_->PasRec().data(), nullptr);
  EXPECT_EQ(table_->ImageSize(), 0);
}

TEST_F(TableTest, ObjectChargesItsSizeUntilItGoes) {
  Write(TableBuilder(AgendaFields()).Record({"x"}));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  // More than the object's own size, because the file object, the buffers and the image are
  // charged to the same heap.
  EXPECT_GT(heap_.InUse(), DBFTable::kSize);
  Close();
  EXPECT_EQ(heap_.InUse(), 0u);
  // Without DBFDone the destructor gives back the buffers and the charge.
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  table_.reset();
  EXPECT_EQ(heap_.InUse(), 0u);
  // A table whose open failed early holds only its own charge.
  budget_.SetFree(DBFTable::kSize + 100);
  Open(&budget_);
  EXPECT_EQ(budget_.InUse(), DBFTable::kSize);
  Close();
  EXPECT_EQ(budget_.InUse(), 0u);
}

// --- Close -----------------------------------------------------------------------

TEST_F(TableTest, DoneAfterAFailedHeaderGives506) {
  WriteWholeFile(TablePath(), Version(0x04));
  Open();
  ASSERT_EQ(table_->ErrorCode(), code::kInvalidOperation);
  // The close has its own error for a table whose header was never accepted; it does not repeat
  // the code of the failed open.
  EXPECT_EQ(Close(), code::kDbfNotProperlyOpened);
}

TEST_F(TableTest, DoneAfterAGoodOpenGivesZeroAndReleasesEverything) {
  WriteWholeFile(dir_.File("agendas.dbt"), MemoFileBytes(1));
  Write(TableBuilder(AgendaFields()).Version(0x83).Record({"x"}));
  const std::string before = FileBytes();
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  // Called directly so that the object still exists afterwards and its pointers can be checked.
  // DBFDone nulls them, and table_.reset() then destroys an already closed table.
  const int16_t result = table_->DBFDone();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(table_->FileObject(), nullptr);
  EXPECT_EQ(table_->MemoObject(), nullptr);
  EXPECT_EQ(table_->RecordBuffer().data(), nullptr);
  EXPECT_EQ(table_->SavedRecord().data(), nullptr);
  EXPECT_EQ(table_->PasRec().data(), nullptr);
  EXPECT_EQ(context_.ProcessName().view(), "DBFCloseIndexes");
  table_.reset();
  // Nothing was changed, so opening and closing must leave the file identical to the last byte.
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(TableTest, DoneWritesBackAChangedRecord) {
  TableBuilder builder(AgendaFields());
  builder.Record({"first"}).Record({"second"});
  Write(builder);
  Open();
  // Only the image is changed and no write is requested, so the new text can reach the file only
  // through the close. It comes back padded to the field's 10 characters behind the flag, and
  // record 2 must stay as it was.
  SetSlotText(*table_, 0, "changed");
  EXPECT_EQ(Close(), 0);
  const std::string file = FileBytes();
  EXPECT_EQ(RecordBytes(file, builder, 1).substr(0, 11), " changed   ");
  EXPECT_EQ(RecordBytes(file, builder, 2).substr(0, 11), " second    ");
}

// --- Report ------------------------------------------------------------------------

TEST_F(TableTest, ReportShowsCodeProcessAndTable) {
  Open();  // no table file
  ASSERT_EQ(table_->ErrorCode(), code::kFileNotFound);
  table_->DBFReportError();
  ASSERT_EQ(box_.lines.size(), 1u);
  EXPECT_EQ(box_.lines[0],
            ErrorObject::ComposeReport(code::kFileNotFound, "DBFInitAllocateDBF", "agendas", ""));
  EXPECT_EQ(box_.lines[0].substr(0, 15), "File Not Found ");
}

TEST_F(TableTest, ReportOfTheMemoryFailureReadsAsDesigned) {
  // One byte below what the table file's check needs, so the open stops there with code 514
  // although the file exists.
  budget_.SetFree(DBFTable::kSize + 1388);
  Write(TableBuilder(AgendaFields()));
  Open(&budget_);
  table_->DBFReportError();
  ASSERT_EQ(box_.lines.size(), 1u);
  // The runs of spaces are part of the expected text: "Error:" starts 39 characters in and "DBF:"
  // 88 characters in. The line is spelled out rather than composed with ComposeReport, so a change
  // to the layout shows up here.
  EXPECT_EQ(box_.lines[0], "Memory Allocation Error" + std::string(16, ' ') +
                               "Error: 514 Process: DBFInitAllocateDBF" + std::string(11, ' ') +
                               "DBF: agendas ");
  Close();
}

TEST_F(TableTest, NoReportForCodeZeroOrWithoutAnErrorObject) {
  Write(TableBuilder(AgendaFields()));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  table_->DBFReportError();
  EXPECT_TRUE(box_.lines.empty());
  EngineContextTestPeer::RemoveErrorObject(context_);
  // A non-zero code is planted so that the silence can only come from the missing error object and
  // not from the code being 0, which the first half already covers.
  DBFTableTestPeer::SetErrorCode(*table_, code::kEndOfFile);
  table_->DBFReportError();  // nobody to report to: nothing happens
  EXPECT_TRUE(box_.lines.empty());
  DBFTableTestPeer::SetErrorCode(*table_, 0);
}

}  // namespace
}  // namespace agenda::testing
