#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "errors/error_object.h"
#include "platform/native_dos_services.h"
#include "table/dbf_table.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/table_test_support.h"

namespace agenda::testing {
namespace {

constexpr std::string_view kTableName = "AGENDAS.DBF";

// The purge's walk: mark every record whose first slot holds the mark.
int Purge(DBFTable& table, int limit = 1000, MoveOutcome* last_skip = nullptr) {
  int marked = 0;
  for (int steps = 0; !table.AtEOF() && steps < limit; ++steps) {
    if (SlotText(table, 0) == kMark) {
      ++marked;
      table.DeleteRecord();
    }
    const MoveOutcome skip = table.DBFSkip(Count(1));
    if (last_skip != nullptr) *last_skip = skip;
  }
  return marked;
}

// Three canonical records, the second one marked.
TableBuilder ThreeRecords() {
  TableBuilder builder(AgendaFields());
  builder.Record({"first", "19950101", "    1.00", "T", ""})
      .Record({kMark.data(), "19950102", "   -2.50", "F", "         7"})
      .Record({"third", "20050607", "    0.25", "T", ""});
  return builder;
}

// --- What the purge writes ---------------------------------------------------------

TEST_F(TableTest, MarkedRecordIsWrittenOnceAndNothingElse) {
  const TableBuilder builder = ThreeRecords();
  memory_.AddFile(kTableName, builder.Build());
  Open(nullptr, &memory_);
  ASSERT_EQ(table_->ErrorCode(), 0);
  ASSERT_TRUE(table_->Shared());
  memory_.log().Clear();

  table_->DBFSkip(Count(1));
  ASSERT_EQ(SlotText(*table_, 0), kMark);
  table_->DeleteRecord();
  const std::string after_delete = memory_.FileBytes(kTableName);
  table_->DBFSkip(Count(1));
  // The record as written is the saved one: the write-back finds nothing.
  EXPECT_EQ(memory_.FileBytes(kTableName), after_delete);
  table_->DBFSkip(Count(1));
  EXPECT_TRUE(table_->AtEOF());

  const uint32_t header = builder.header_length();
  const uint32_t length = builder.record_length();
  const DosCallLog& log = memory_.log();
  EXPECT_EQ(log.CountTouching(DosCallKind::kWrite, header + length, length), 1u);
  EXPECT_EQ(log.CountTouching(DosCallKind::kWrite, header, length), 0u);
  EXPECT_EQ(log.CountTouching(DosCallKind::kWrite, header + 2 * length, length), 0u);
  EXPECT_EQ(log.CountTouching(DosCallKind::kWrite, 0, header), 0u);
  // Each read and write under the lock of its one record; the mark goes over
  // the record as read under that same lock; per mark one lock, read, write
  // of the flag byte alone (with its commit) and unlock.
  // (The mark's lock is tried once first, and waits only when refused.)
  EXPECT_EQ(log.Summary({DosCallKind::kLock, DosCallKind::kLockWait, DosCallKind::kUnlock,
                         DosCallKind::kRead, DosCallKind::kWrite}),
            "lockwait 231+38; read 231+38; unlock 231+38; "           // to record 2
            "lock 231+38; read 231+38; write 231+1; unlock 231+38; "  // the mark
            "lockwait 269+38; read 269+38; unlock 269+38; "           // to record 3
            "lockwait 269+38; read 269+38; unlock 269+38");           // record 3 again, at the end

  std::string expected = builder.Build();
  expected[header + length] = '*';
  EXPECT_EQ(memory_.FileBytes(kTableName), expected);
  EXPECT_TRUE(box_.lines.empty());
}

// Another station edits record 2 while we hold no lock: once between our read
// and the mark, once between the mark and the write-back. Both edits stay;
// the mark and our own change through the image (the logical) go over them.
TEST_F(TableTest, WritesGoOverTheRecordAsTheFileHoldsItUnderTheirLock) {
  const TableBuilder builder = ThreeRecords();
  Write(builder);
  Open();
  ASSERT_TRUE(table_->Shared());
  const uint32_t record_two = builder.header_length() + builder.record_length();
  // Another station: a handle of its own on the table, taking no lock.
  NativeDosServices other_station;
  DosHandle other = kInvalidHandle;
  ASSERT_EQ(other_station.Open(TablePath(), kOpenReadWriteDenyNone, &other), 0);
  auto edit = [&](uint32_t at, std::string_view bytes) {
    uint32_t done = 0;
    ASSERT_EQ(other_station.Seek(other, record_two + at), 0);
    ASSERT_EQ(other_station.Write(other, bytes.data(), static_cast<uint32_t>(bytes.size()), &done),
              0);
    ASSERT_EQ(done, bytes.size());
  };
  auto record_on_disk = [&] { return FileBytes().substr(record_two, builder.record_length()); };

  table_->DBFSkip(Count(1));
  ASSERT_EQ(SlotText(*table_, 0), kMark);
  edit(11, "20261222");  // the date
  table_->DeleteRecord();
  EXPECT_EQ(record_on_disk(), "*" + std::string(kMark) + "20261222   -2.50F         7");
  EXPECT_EQ(table_->ErrorCode(), 0);

  edit(28, "        42");  // the memo block number
  MutableSlotOf(*table_, 3)[0] = 1;
  table_->DBFSkip(Count(1));
  EXPECT_EQ(record_on_disk(), "*" + std::string(kMark) + "20261222   -2.50T        42");
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(box_.lines, std::vector<std::string>{});
  EXPECT_EQ(other_station.Close(other), 0);
}

// A caller's test for DeleteRecordIf, counting how often it is made.
int g_tests_made = 0;
bool RecordHoldsMark(const DBFTable& table, const uint8_t* record) {
  ++g_tests_made;
  return std::memcmp(record + table.FieldDescriptors()[0].Position, kMark.data(), kMark.size()) ==
         0;
}

// The test and the mark under one lock: another station edits record 2
// between our read and the mark. The caller's test sees the record as the
// file holds it under the mark's lock, and decides on those bytes.
TEST_F(TableTest, DeleteIfTestsTheRecordAsTheFileHoldsItUnderTheMarksLock) {
  struct Case {
    const char* what;
    uint32_t at;  // where the other station writes into record 2
    std::string bytes;
    DBFTable::DeleteResult outcome;
    std::string on_disk;  // record 2 afterwards
  };
  const std::string rest = "19950102   -2.50F         7";
  const Case cases[] = {
      {"the mark taken away", 1, "meeting   ", DBFTable::DeleteResult::kNotPassed,
       " meeting   " + rest},
      {"one asterisk less", 10, " ", DBFTable::DeleteResult::kNotPassed, " ********* " + rest},
      {"another field edited, the mark kept", 11, "20261222", DBFTable::DeleteResult::kMarked,
       "*" + std::string(kMark) + "20261222   -2.50F         7"},
      {"nothing edited", 0, "", DBFTable::DeleteResult::kMarked, "*" + std::string(kMark) + rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_.lines.clear();
    const TableBuilder builder = ThreeRecords();
    Write(builder);
    Open();
    ASSERT_TRUE(table_->Shared());
    const uint32_t record_two = builder.header_length() + builder.record_length();
    table_->DBFSkip(Count(1));
    ASSERT_EQ(SlotText(*table_, 0), kMark);

    // Another station: a handle of its own on the table, taking no lock.
    NativeDosServices other_station;
    DosHandle other = kInvalidHandle;
    ASSERT_EQ(other_station.Open(TablePath(), kOpenReadWriteDenyNone, &other), 0);
    uint32_t done = 0;
    ASSERT_EQ(other_station.Seek(other, record_two + c.at), 0);
    ASSERT_EQ(
        other_station.Write(other, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &done),
        0);
    ASSERT_EQ(done, c.bytes.size());
    ASSERT_EQ(other_station.Close(other), 0);

    g_tests_made = 0;
    const DBFTable::DeleteOutcome outcome = table_->DeleteRecordIf(RecordHoldsMark);
    EXPECT_EQ(outcome.result, c.outcome);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(g_tests_made, 1);
    EXPECT_EQ(table_->ErrorCode(), 0);
    EXPECT_EQ(box_.lines, std::vector<std::string>{});
    const std::string after_mark = FileBytes();
    EXPECT_EQ(after_mark.substr(static_cast<size_t>(record_two), builder.record_length()),
              c.on_disk);
    // The move that follows writes nothing for it.
    EXPECT_EQ(table_->DBFSkip(Count(1)).write_back, 0);
    EXPECT_EQ(FileBytes(), after_mark);
    EXPECT_EQ(Close(), 0);
  }
}

TEST_F(TableTest, SingleUserPurgeTakesNoLockAndWritesTheSame) {
  memory_.SetFileSharingInstalled(false);
  const TableBuilder builder = ThreeRecords();
  memory_.AddFile(kTableName, builder.Build());
  Open(nullptr, &memory_);
  ASSERT_EQ(table_->ErrorCode(), 0);
  ASSERT_FALSE(table_->Shared());
  EXPECT_EQ(Purge(*table_), 1);
  const DosCallLog& log = memory_.log();
  EXPECT_EQ(log.Count(DosCallKind::kLock) + log.Count(DosCallKind::kLockWait) +
                log.Count(DosCallKind::kUnlock),
            0u);
  EXPECT_EQ(log.CountTouching(DosCallKind::kWrite, 231, 38), 1u);
  EXPECT_EQ(log.Count(DosCallKind::kWrite), 1u);
  std::string expected = builder.Build();
  expected[231] = '*';
  EXPECT_EQ(memory_.FileBytes(kTableName), expected);
}

TEST_F(TableTest, RecordDeletedBeforeAndMarkedIsCountedAndRewrittenUnchanged) {
  TableBuilder builder(AgendaFields());
  builder.Record({kMark.data()}, '*');
  memory_.AddFile(kTableName, builder.Build());
  Open(nullptr, &memory_);
  EXPECT_EQ(Purge(*table_), 1);
  EXPECT_EQ(memory_.log().Count(DosCallKind::kWrite), 1u);  // DeleteRecord; nothing changed
  EXPECT_EQ(memory_.FileBytes(kTableName), builder.Build());
}

// --- Stored text the conversions do not reproduce -----------------------------------

// Fields: the mark, a number, a date, a logical, a wide number, a memo.
std::vector<FieldSpec> OddFields() {
  return {{"MARK", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8, 0},
          {"DONE", 'L', 1, 0},  {"BIG", 'N', 14, 0},   {"NOTES", 'M', 10, 0}};
}

// Every form a number, a date, a logical or a flag can take that does not
// come back from the image unchanged, and one canonical value of each.
const std::vector<std::string> kOddNumbers = {
    "        ", "12.5    ", "   +3.00", " 1.25E01", "     .50", "     12.", "  12.500",
    "     1,5", "   -0.00", "00012.50", "abcdefgh", "   12.5 ", " 12.5000", "   12.50"};
const std::vector<std::string> kOddDates = {"        ", "19291231", "21000101", "19950000",
                                            "00000000", "1995123X", "   12345", "19950101"};
const std::vector<std::string> kOddLogicals = {
    "?", " ", "y", "n", "t", "f", "Y", "N", std::string(1, '\0'), "T"};
const std::vector<std::string> kOddBigNumbers = {"  123456789012", "  1234567890.1",
                                                 "            -0", " 99999999999"};
const std::vector<char> kOddFlags = {' ', 'X', '\0', '*'};

TableBuilder OddTable(bool mark_all) {
  TableBuilder builder(OddFields());
  for (size_t i = 0; i < kOddNumbers.size(); ++i) {
    std::string mark = mark_all || i == 1 ? std::string(kMark) : "keep";
    builder.Record({mark, kOddNumbers[i], kOddDates[i % kOddDates.size()],
                    kOddLogicals[i % kOddLogicals.size()],
                    kOddBigNumbers[i % kOddBigNumbers.size()], "   odd\x01\xff"},
                   kOddFlags[i % kOddFlags.size()]);
  }
  return builder;
}

class OddTextTest : public TableTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OddTextTest, PurgeChangesOnlyTheFlagOfMarkedRecords) {
  const bool mark_all = GetParam();
  const TableBuilder builder = OddTable(mark_all);
  Write(builder);
  const std::string before = FileBytes();
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  const int marked = Purge(*table_);
  EXPECT_EQ(marked, mark_all ? static_cast<int>(kOddNumbers.size()) : 1);
  EXPECT_EQ(Close(), 0);

  std::string expected = before;
  for (size_t i = 0; i < kOddNumbers.size(); ++i) {
    if (mark_all || i == 1) {
      expected[builder.header_length() + i * builder.record_length()] = '*';
    }
  }
  const std::string after = FileBytes();
  ASSERT_EQ(after.size(), expected.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i], expected[i]) << "byte " << i;
  }
  EXPECT_TRUE(box_.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Marks, OddTextTest, ::testing::Values(false, true));

TEST_F(TableTest, OnlyTheFieldChangedThroughTheImageIsFormatted) {
  const std::string notes = "     odd\x01\xff";
  auto record = [&](const std::string& mark, const std::string& amount, const std::string& day,
                    const std::string& done) {
    return "X" + mark + amount + day + done + "  123456789012" + notes;
  };
  TableBuilder builder(OddFields());
  builder.RawRecord(record("keep      ", "12.5    ", "19291231", "?"));
  Write(builder);
  const std::string before = FileBytes();
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  auto stored = [&] { return RecordBytes(FileBytes(), builder, 1); };

  SetSlotText(*table_, 0, "changed");
  table_->DBFPutChanges();
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(context_.ProcessName().view(), "DBFModifykeys");
  EXPECT_EQ(stored(), record("changed   ", "12.5    ", "19291231", "?"));

  table_->DBFGoTop();
  SetSlotNumber(*table_, 1, 7.25);
  table_->DBFPutChanges();
  EXPECT_EQ(stored(), record("changed   ", "    7.25", "19291231", "?"));

  table_->DBFGoTop();
  SetSlotText(*table_, 2, "06/07/05");
  *MutableSlotOf(*table_, 3) = 1;
  table_->DBFPutChanges();
  EXPECT_EQ(stored(), record("changed   ", "    7.25", "20050607", "T"));

  // The flag through the image: deleted, then recalled.
  table_->DBFGoTop();
  image_[0] = 1;
  table_->DBFPutChanges();
  EXPECT_EQ(stored()[0], '*');
  table_->DBFGoTop();
  image_[0] = 0;
  table_->DBFPutChanges();
  EXPECT_EQ(stored()[0], ' ');
  // Nothing but the record changed.
  EXPECT_EQ(FileBytes().substr(0, builder.header_length()),
            before.substr(0, builder.header_length()));
}

// The change test compares the image with the image as read and converts
// only the slots whose bytes differ; an image too large for that copy (the
// same fields with wide ones behind them) converts every field. Both must
// give the same records for every kind of edit through the image, including
// edits that change a slot's bytes but not its value.
struct ImageEdit {
  const char* what;
  void (*apply)(DBFTable& table, uint8_t* image);
};

const std::vector<ImageEdit> kImageEdits = {
    {"none", [](DBFTable&, uint8_t*) {}},
    {"text", [](DBFTable& t, uint8_t*) { SetSlotText(t, 0, "changed"); }},
    {"number", [](DBFTable& t, uint8_t*) { SetSlotNumber(t, 1, 7.25); }},
    {"date", [](DBFTable& t, uint8_t*) { SetSlotText(t, 2, "06/07/05"); }},
    {"logical", [](DBFTable& t, uint8_t*) { *MutableSlotOf(t, 3) ^= 1; }},
    {"flag", [](DBFTable&, uint8_t* image) { image[0] ^= 1; }},
    {"text bytes past its length",
     [](DBFTable& t, uint8_t*) {
       uint8_t* slot = MutableSlotOf(t, 0);
       slot[0] = 4;
       slot[9] = 'x';
     }},
    {"date bytes past its length",
     [](DBFTable& t, uint8_t*) {
       uint8_t* slot = MutableSlotOf(t, 2);
       slot[10] = static_cast<uint8_t>(slot[10] ^ 0x55);
     }},
    {"a larger true byte",
     [](DBFTable& t, uint8_t*) {
       uint8_t* slot = MutableSlotOf(t, 3);
       if (*slot != 0) *slot = 2;
     }},
    {"mantissa of a zero",
     [](DBFTable& t, uint8_t*) {
       uint8_t* slot = MutableSlotOf(t, 1);
       if (slot[0] == 0) slot[3] = 0x40;
     }},
    {"number written with its own value",
     [](DBFTable& t, uint8_t*) { SetSlotNumber(t, 4, SlotNumber(t, 4)); }},
    {"all at once",
     [](DBFTable& t, uint8_t* image) {
       SetSlotText(t, 0, "all");
       SetSlotNumber(t, 1, -0.5);
       SetSlotText(t, 2, "12/31/99");
       *MutableSlotOf(t, 3) ^= 1;
       SetSlotNumber(t, 4, 42);
       image[0] ^= 1;
     }},
};

struct WalkResult {
  std::vector<std::string> rebuilt;  // RecordBuffer after each change test
  std::vector<bool> changed;
  std::vector<std::string> stored;  // every record after the walk
};

class ShadowTest : public TableTest {
 protected:
  // Walks the odd table with wide fields added behind its own, applying
  // edit (record i gets kImageEdits[(i + offset) % size]); the records cut to
  // the odd table's fields.
  WalkResult Walk(int wide_fields, size_t offset) {
    std::vector<FieldSpec> fields = OddFields();
    for (int i = 0; i < wide_fields; ++i)
      fields.push_back({"WIDE" + std::to_string(i), 'C', 250, 0});
    TableBuilder builder(fields);
    const TableBuilder odd = OddTable(false);
    for (size_t i = 0; i < kOddNumbers.size(); ++i) {
      std::string wide(static_cast<size_t>(wide_fields) * 250, 'w');
      builder.RawRecord(RecordBytes(odd.Build(), odd, static_cast<int>(i) + 1) + wide);
    }
    Write(builder);
    Open();
    EXPECT_EQ(table_->ErrorCode(), 0);
    const size_t kept = odd.record_length();
    WalkResult result;
    for (size_t i = 0; !table_->AtEOF() && i < kOddNumbers.size(); ++i) {
      kImageEdits[(i + offset) % kImageEdits.size()].apply(*table_, image_);
      result.changed.push_back(table_->DBFRecordChanged());
      result.rebuilt.push_back(Bytes(record_, kept));
      table_->DBFSkip(Count(1));
    }
    EXPECT_EQ(Close(), 0);
    const std::string file = FileBytes();
    for (size_t i = 0; i < kOddNumbers.size(); ++i) {
      result.stored.push_back(RecordBytes(file, builder, static_cast<int>(i) + 1).substr(0, kept));
    }
    EXPECT_TRUE(box_.lines.empty());
    return result;
  }
};

TEST_F(ShadowTest, ConvertingOnlyChangedSlotsGivesWhatConvertingEveryFieldGives) {
  for (size_t offset = 0; offset < kImageEdits.size(); ++offset) {
    SCOPED_TRACE("first edit " + std::string(kImageEdits[offset].what));
    const WalkResult narrow = Walk(0, offset);
    // Four fields of 250 characters: an image of more than 1,000 bytes.
    const WalkResult wide = Walk(4, offset);
    ASSERT_EQ(narrow.changed.size(), kOddNumbers.size());
    EXPECT_EQ(narrow.changed, wide.changed);
    for (size_t i = 0; i < narrow.rebuilt.size() && i < wide.rebuilt.size(); ++i) {
      const char* what = kImageEdits[(i + offset) % kImageEdits.size()].what;
      EXPECT_EQ(narrow.rebuilt[i], wide.rebuilt[i]) << "record " << i + 1 << ", " << what;
      EXPECT_EQ(narrow.stored[i], wide.stored[i]) << "record " << i + 1 << ", " << what;
      // Only a changed value is written, and a record is written only then.
      EXPECT_EQ(narrow.changed[i],
                narrow.stored[i] !=
                    RecordBytes(OddTable(false).Build(), OddTable(false), static_cast<int>(i) + 1))
          << "record " << i + 1 << ", " << what;
    }
  }
}

// --- DBFPutChanges and DBFRecordChanged -------------------------------------------------

TEST_F(TableTest, PutChangesAfterAReadWithoutChangeWritesNothing) {
  memory_.AddFile(kTableName, OddTable(true).Build());
  Open(nullptr, &memory_);
  ASSERT_EQ(table_->ErrorCode(), 0);
  for (size_t i = 0; i < kOddNumbers.size(); ++i) {
    memory_.log().Clear();
    EXPECT_FALSE(table_->DBFRecordChanged()) << "record " << table_->RecordNumber();
    table_->DBFPutChanges();
    EXPECT_EQ(context_.ProcessName().view(), "DBFPutChanges");
    EXPECT_EQ(table_->ErrorCode(), 0);
    EXPECT_EQ(memory_.log().size(), 0u) << memory_.log().Summary();
    table_->DBFSkip(Count(1));
  }
}

// After a write-back that succeeded, the record as written is the saved
// record: a later write-back, explicit or a move's, writes nothing more.
TEST_F(TableTest, WriteBackThatSucceededLeavesNothingToWriteAgain) {
  const TableBuilder builder = ThreeRecords();
  memory_.AddFile(kTableName, builder.Build());
  Open(nullptr, &memory_);
  ASSERT_EQ(table_->ErrorCode(), 0);
  SetSlotText(*table_, 0, "changed");
  memory_.log().Clear();
  table_->DBFPutChanges();
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_FALSE(table_->DBFRecordChanged());
  table_->DBFPutChanges();
  table_->DBFSkip(Count(1));
  EXPECT_EQ(table_->DBFSkip(Count(1)).write_back, 0);
  const uint32_t header = builder.header_length();
  EXPECT_EQ(memory_.log().Count(DosCallKind::kWrite), 1u) << memory_.log().Summary();
  EXPECT_EQ(memory_.log().CountTouching(DosCallKind::kWrite, header, builder.record_length()), 1u);
  EXPECT_EQ(RecordBytes(memory_.FileBytes(kTableName), builder, 1).substr(0, 11), " changed   ");
}

TEST_F(TableTest, PutChangesWithoutACurrentRecordRebuildsButWritesNothing) {
  memory_.AddFile(kTableName, TableBuilder(AgendaFields()).Build());
  Open(nullptr, &memory_);
  table_->DBFGoTop();
  ASSERT_EQ(table_->RecordNumber(), 0);
  SetSlotText(*table_, 0, "rebuilt");
  memory_.log().Clear();
  table_->DBFPutChanges();
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(Bytes(table_->RecordBuffer().data(), 11), " rebuilt   ");
  EXPECT_EQ(memory_.log().Count(DosCallKind::kWrite), 0u);
}

// --- DeleteRecord ------------------------------------------------------------------------

TEST_F(TableTest, DeleteAtRecordZeroReports502AndWritesNothing) {
  memory_.AddFile(kTableName, TableBuilder(AgendaFields()).Build());
  Open(nullptr, &memory_);
  table_->DBFGoTop();
  ASSERT_EQ(table_->RecordNumber(), 0);
  memory_.log().Clear();
  table_->DeleteRecord();
  EXPECT_EQ(table_->ErrorCode(), code::kEndOfFile);
  EXPECT_EQ(context_.ProcessName().view(), "DeleteRecord");
  ASSERT_EQ(box_.lines.size(), 1u);
  EXPECT_EQ(box_.lines[0],
            ErrorObject::ComposeReport(code::kEndOfFile, "DeleteRecord", "agendas", ""));
  EXPECT_EQ(box_.lines[0].substr(0, 20), "End of File Reached ");
  EXPECT_EQ(memory_.log().Count(DosCallKind::kWrite), 0u);
  // The position stays.
  EXPECT_EQ(table_->RecordNumber(), 0);
  EXPECT_TRUE(table_->AtEOF());
}

TEST_F(TableTest, DeleteMarksTheBuffersAndTheFileAtOnce) {
  TableBuilder builder = ThreeRecords();
  Write(builder);
  Open();
  table_->DeleteRecord();
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(image_[0], 1);
  EXPECT_EQ(table_->RecordBuffer().data()[0], '*');
  // The record as written is the saved record: nothing is left to write back.
  EXPECT_EQ(table_->SavedRecord().data()[0], '*');
  EXPECT_FALSE(table_->DBFRecordChanged());
  EXPECT_EQ(table_->RecordNumber(), 1);
  EXPECT_EQ(RecordBytes(FileBytes(), builder, 1)[0], '*');  // on disk, no close
}

// --- Failures ------------------------------------------------------------------------------

constexpr DosCode kWriteFault = 29;

TEST_F(TableTest, FailedWriteBackIsReportedAndTheWalkGoesOn) {
  const TableBuilder builder = [] {
    TableBuilder b(AgendaFields());
    b.Record({kMark.data()}).Record({kMark.data()}).Record({kMark.data()});
    return b;
  }();
  Write(builder);
  Open(nullptr, &faults_);
  ASSERT_EQ(table_->ErrorCode(), 0);
  // A change through the image of record 1, whose write-back at the skip
  // fails; the move keeps that failure apart from its read.
  SetSlotText(*table_, 0, "changed");
  faults_.FailCall(DosCallKind::kWrite, 1, kWriteFault);
  const MoveOutcome skip = table_->DBFSkip(Count(1));
  EXPECT_EQ(skip.write_back, kWriteFault);
  EXPECT_EQ(skip.read, 0);
  EXPECT_EQ(table_->ErrorCode(), kWriteFault);
  EXPECT_EQ(table_->RecordNumber(), 2);
  ASSERT_EQ(box_.lines.size(), 1u);
  EXPECT_EQ(box_.lines[0],
            ErrorObject::ComposeReport(kWriteFault, "updaterecord2", "agendas", "", 1));
  MoveOutcome last;
  EXPECT_EQ(Purge(*table_, 1000, &last), 2);
  EXPECT_TRUE(table_->AtEOF());
  EXPECT_TRUE(last.Clean());
  EXPECT_EQ(box_.lines.size(), 1u);
  const std::string file = FileBytes();
  EXPECT_EQ(RecordBytes(file, builder, 1), RecordBytes(builder.Build(), builder, 1));
  for (int n = 2; n <= 3; ++n) EXPECT_EQ(RecordBytes(file, builder, n)[0], '*') << n;
}

TEST_F(TableTest, FailedWriteOfTheMarkIsReportedOnceAndNotMadeLater) {
  TableBuilder builder = ThreeRecords();
  Write(builder);
  Open(nullptr, &faults_);
  faults_.FailCall(DosCallKind::kWrite, 1, kWriteFault);
  table_->DeleteRecord();
  EXPECT_EQ(table_->ErrorCode(), kWriteFault);
  ASSERT_EQ(box_.lines.size(), 1u);
  EXPECT_EQ(box_.lines[0],
            ErrorObject::ComposeReport(kWriteFault, "DeleteRecord", "agendas", "", 1));
  // The buffers and the image show the record as the file holds it.
  EXPECT_EQ(image_[0], 0);
  EXPECT_EQ(table_->RecordBuffer().data()[0], ' ');
  EXPECT_EQ(RecordBytes(FileBytes(), builder, 1)[0], ' ');
  // The next move neither writes it nor reports it a second time.
  faults_.log().Clear();
  const MoveOutcome skip = table_->DBFSkip(Count(1));
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(skip.write_back, 0);
  EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), 0u);
  EXPECT_EQ(box_.lines.size(), 1u);
  EXPECT_EQ(RecordBytes(FileBytes(), builder, 1)[0], ' ');
}

// A mark that fails after some of it reached the file: the file, which every
// other reader sees (here a plain read of it), shows the mark although it
// was not committed. The stored flag goes back under the same lock, so that
// "not marked" holds for the file too; where that fails as well, the
// outcome says the mark may stand. A mark where only the flag changes writes
// that byte alone; with a change through the image the whole record goes,
// and a write cut short after its first byte is the case the putting back
// mends.
TEST_F(TableTest, FailedMarkPutsTheStoredFlagBackForEveryReader) {
  struct Fault {
    DosCallKind kind;
    uint32_t nth;
    DosCode code;  // 0: the call cut short to 0 or 1 byte (shorten)
    uint32_t shorten = 0;
    FaultRepeat repeat = FaultRepeat::kOnce;
  };
  struct Case {
    std::string name;
    bool image_changed;
    std::vector<Fault> faults;
    DBFTable::DeleteResult outcome;
    int16_t code;
    char flag_on_disk;
    uint32_t writes;
  };
  using Outcome = DBFTable::DeleteResult;
  const DosCallKind commit = CommitCallKind(faults_);
  const Case cases[] = {
      {"the flag's write answers a full disk",
       false,
       {{DosCallKind::kWrite, 1, code::kDiskWriteError}},
       Outcome::kFailed,
       code::kDiskWriteError,
       ' ',
       1},
      {"the flag's write moves nothing",
       false,
       {{DosCallKind::kWrite, 1, 0, 0}},
       Outcome::kFailed,
       code::kDiskWriteError,
       ' ',
       1},
      {"the commit fails", false, {{commit, 1, 160}}, Outcome::kFailed, 160, ' ', 2},
      {"the commit fails, and the putting back's write",
       false,
       {{commit, 1, 160}, {DosCallKind::kWrite, 2, code::kDiskWriteError}},
       Outcome::kMaybeMarked,
       160,
       '*',
       2},
      {"every commit fails",
       false,
       {{commit, 1, 160, 0, FaultRepeat::kFromThenOn}},
       Outcome::kMaybeMarked,
       160,
       ' ',
       2},
      {"the record's write cut short after the flag",
       true,
       {{DosCallKind::kWrite, 1, 0, 1}},
       Outcome::kFailed,
       code::kDiskWriteError,
       ' ',
       2},
      {"the record's write cut short after the flag, and the putting back's write",
       true,
       {{DosCallKind::kWrite, 1, 0, 1}, {DosCallKind::kWrite, 2, code::kDiskWriteError}},
       Outcome::kMaybeMarked,
       code::kDiskWriteError,
       '*',
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableBuilder builder = ThreeRecords();
    Write(builder);
    faults_.ClearFaults();
    Open(nullptr, &faults_);
    ASSERT_EQ(table_->ErrorCode(), 0);
    box_.lines.clear();
    // Each case a run of its own, with an error object that has shown nothing.
    context_.InstallErrorObject(std::make_unique<ErrorObject>(box_));
    if (c.image_changed) SetSlotText(*table_, 0, "changed");
    for (const Fault& f : c.faults) {
      if (f.code == 0) {
        faults_.ShortenCall(f.kind, f.nth, f.shorten, f.repeat);
      } else {
        faults_.FailCall(f.kind, f.nth, f.code, f.repeat);
      }
    }
    faults_.log().Clear();

    const DBFTable::DeleteOutcome outcome = table_->DeleteRecordIf(nullptr);
    EXPECT_EQ(outcome.result, c.outcome);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(table_->ErrorCode(), c.code);
    EXPECT_EQ(box_.lines, std::vector<std::string>{ErrorObject::ComposeReport(
                              c.code, "DeleteRecord", "agendas", "", 1)});
    EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), c.writes) << faults_.log().Summary();
    const std::string record = RecordBytes(FileBytes(), builder, 1);
    EXPECT_EQ(record[0], c.flag_on_disk);
    EXPECT_EQ(record.substr(1), RecordBytes(builder.Build(), builder, 1).substr(1));
    // The buffers show the record as last read: no later move makes the mark.
    EXPECT_EQ(table_->RecordBuffer().data()[0], ' ');
    faults_.ClearFaults();
    if (!c.image_changed) {
      EXPECT_EQ(table_->DBFSkip(Count(1)).write_back, 0);
      EXPECT_EQ(RecordBytes(FileBytes(), builder, 1)[0], c.flag_on_disk);
    }
    Close();
  }
}

// --- The table's locked-record operation --------------------------------------

using Change = DBFTable::RecordChange;

// A change that clears a set deletion flag and leaves any other record.
Change ClearFlag(uint8_t* record) {
  if (record[0] != '*') return Change::kNone;
  record[0] = ' ';
  return Change::kFlag;
}

// Three records, the second one deleted.
TableBuilder SecondDeleted() {
  TableBuilder builder(AgendaFields());
  builder.Record({"first", "19950101", "    1.00", "T", ""})
      .Record({"second", "19950102", "   -2.50", "F", "         7"}, '*')
      .Record({"third", "20050607", "    0.25", "T", ""});
  return builder;
}

TEST_F(TableTest, UpdateRecordUnderLockWritesWhatTheChangeAsksForAndNothingElse) {
  const TableBuilder builder = SecondDeleted();
  Write(builder);
  Open(nullptr, &faults_);
  ASSERT_EQ(table_->ErrorCode(), 0);
  const std::string before = FileBytes();
  std::vector<uint8_t> record(builder.record_length());
  faults_.log().Clear();

  // Record 2 is marked: its flag byte alone is written, under its lock.
  DBFTable::UpdateOutcome outcome = table_->UpdateRecordUnderLock(2, record.data(), ClearFlag);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.change, Change::kFlag);
  EXPECT_FALSE(outcome.held_past_limit);
  EXPECT_EQ(table_->ErrorCode(), 0);
  std::string expected = before;
  expected[builder.header_length() + builder.record_length()] = ' ';
  EXPECT_EQ(FileBytes(), expected);
  EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), 1u);
  // A free record's lock is granted at the first try, with no wait.
  EXPECT_EQ(faults_.log().Count(DosCallKind::kLock), 1u);
  EXPECT_EQ(faults_.log().Count(DosCallKind::kLockWait), 0u);
  // The caller's buffer holds the record as written.
  EXPECT_EQ(Bytes(record.data(), record.size()), RecordBytes(expected, builder, 2));

  // Record 3 is not marked: read under its lock, nothing written.
  faults_.log().Clear();
  outcome = table_->UpdateRecordUnderLock(3, record.data(), ClearFlag);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.change, Change::kNone);
  EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), 0u);
  EXPECT_EQ(FileBytes(), expected);

  // Outside the table: 502, the change never called, no record locked.
  for (const int32_t n : {0, -1, 4}) {
    faults_.log().Clear();
    bool called = false;
    outcome = table_->UpdateRecordUnderLock(n, record.data(), [&](uint8_t*) {
      called = true;
      return Change::kRecord;
    });
    EXPECT_EQ(outcome.code, code::kEndOfFile) << n;
    EXPECT_EQ(table_->ErrorCode(), code::kEndOfFile) << n;
    EXPECT_FALSE(called) << n;
    EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), 0u) << n;
    // Past the count, only the count's lock, to read the count again.
    EXPECT_EQ(faults_.log().Count(DosCallKind::kLockWait), n == 4 ? 1u : 0u) << n;
  }
  EXPECT_EQ(FileBytes(), expected);
  // The operation shows no report: the caller decides.
  EXPECT_TRUE(box_.lines.empty());
  // Nothing moved: the table still stands on record 1.
  EXPECT_EQ(table_->RecordNumber(), 1);
}

TEST_F(TableTest, UpdateRecordUnderLockOfTheCurrentRecordKeepsTheBuffersTrue) {
  const TableBuilder builder = SecondDeleted();
  Write(builder);
  Open();
  table_->DBFGoToRecord(2);
  ASSERT_EQ(table_->SavedRecord()[0], '*');
  // A change made through the image goes to the file first.
  SetSlotText(*table_, 0, "edited");
  std::vector<uint8_t> record(builder.record_length());
  const DBFTable::UpdateOutcome outcome =
      table_->UpdateRecordUnderLock(2, record.data(), ClearFlag);
  EXPECT_EQ(outcome.code, 0);
  const std::string stored = RecordBytes(FileBytes(), builder, 2);
  EXPECT_EQ(stored.substr(0, 11), " edited    ");
  EXPECT_EQ(Bytes(table_->SavedRecord().data(), record.size()), stored);
  EXPECT_EQ(Bytes(table_->RecordBuffer().data(), record.size()), stored);
  EXPECT_EQ(table_->PasRec()[0], 0);  // the image's flag: not deleted
  // The next move finds nothing left to write.
  const std::string after = FileBytes();
  table_->DBFSkip(Count(1));
  EXPECT_EQ(FileBytes(), after);
}

TEST_F(TableTest, FailedUpdateWritePutsTheStoredFlagBack) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, DosCode>> write_faults;  // nth write, code
    bool commit_fails;
    char flag_on_disk;
    bool may_stand;
  };
  const Case cases[] = {
      {"the flag's write fails", {{1, code::kDiskWriteError}}, false, '*', false},
      {"the commit fails", {}, true, '*', false},
      {"the commit fails, and the putting back's write",
       {{2, code::kDiskWriteError}},
       true,
       ' ',
       true},
  };
  for (const Case& c : cases) {
    const TableBuilder builder = SecondDeleted();
    Write(builder);
    FaultDosServices faults(dos_);
    Open(nullptr, &faults);
    ASSERT_EQ(table_->ErrorCode(), 0) << c.name;
    for (const auto& [nth, fault] : c.write_faults)
      faults.FailCall(DosCallKind::kWrite, nth, fault);
    if (c.commit_fails) faults.FailCall(CommitCallKind(faults), 1, 160);
    std::vector<uint8_t> record(builder.record_length());
    const DBFTable::UpdateOutcome outcome =
        table_->UpdateRecordUnderLock(2, record.data(), ClearFlag);
    EXPECT_NE(outcome.code, 0) << c.name;
    EXPECT_EQ(outcome.failed_at, DBFFile::RecordStep::kChange) << c.name;
    EXPECT_EQ(outcome.may_stand, c.may_stand) << c.name;
    EXPECT_EQ(RecordBytes(FileBytes(), builder, 2)[0], c.flag_on_disk) << c.name;
    // The record's lock went back all the same.
    EXPECT_EQ(table_->FileObject()->Locks().LockedRecord(), 0) << c.name;
    Close();
  }
}

// A record lock that cannot be taken (the lock call itself fails, as it does
// for ENOLCK) must never be written past.
constexpr DosCode kNoLocks = 36;

TEST_F(TableTest, DeleteWithoutItsRecordLockWritesNothing) {
  TableBuilder builder = ThreeRecords();
  Write(builder);
  Open(nullptr, &faults_);
  const std::string before = FileBytes();
  faults_.log().Clear();
  faults_.FailCall(DosCallKind::kLock, 1, kNoLocks);
  table_->DeleteRecord();
  EXPECT_EQ(table_->ErrorCode(), code::kLocked);
  ASSERT_EQ(box_.lines.size(), 1u);
  EXPECT_EQ(box_.lines[0],
            ErrorObject::ComposeReport(code::kLocked, "DeleteRecord", "agendas", "", 1));
  EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), 0u);
  EXPECT_EQ(FileBytes(), before);
  // Nor does the next move make the mark behind the report.
  table_->DBFSkip(Count(1));
  EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), 0u);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(box_.lines.size(), 1u);
}

// A mark whose wait for the record's lock was given up at the wait limit
// (another station still holds the record) is no fault: it fails, held,
// writes nothing, and reports nothing, so no box stands in the run's way.
TEST_F(TableTest, DeleteHeldPastTheWaitLimitIsNotReported) {
  TableBuilder builder = ThreeRecords();
  Write(builder);
  Open(nullptr, &faults_);
  const std::string before = FileBytes();
  box_.lines.clear();
  faults_.log().Clear();
  // The mark's lock is tried once first; held, it is waited for, and the
  // wait is given up at the limit.
  faults_.FailCall(DosCallKind::kLock, 1, kLockWaitGivenUp);
  faults_.FailCall(DosCallKind::kLockWait, 1, kLockWaitGivenUp);
  const DBFTable::DeleteOutcome outcome = table_->DeleteRecordIf(nullptr);
  EXPECT_EQ(outcome.result, DBFTable::DeleteResult::kFailed);
  EXPECT_TRUE(outcome.held_past_limit);
  EXPECT_EQ(outcome.code, code::kLocked);
  EXPECT_EQ(box_.lines, std::vector<std::string>{});
  EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), 0u);
  EXPECT_EQ(FileBytes(), before);
  // Any other refusal of the lock is reported, as before.
  faults_.FailCall(DosCallKind::kLock, 1, kNoLocks);
  const DBFTable::DeleteOutcome refused = table_->DeleteRecordIf(nullptr);
  EXPECT_FALSE(refused.held_past_limit);
  EXPECT_EQ(box_.lines, std::vector<std::string>{ErrorObject::ComposeReport(
                            code::kLocked, "DeleteRecord", "agendas", "", 1)});
}

TEST_F(TableTest, WriteBackWithoutItsRecordLockWritesNothing) {
  TableBuilder builder = ThreeRecords();
  Write(builder);
  Open(nullptr, &faults_);
  const std::string before = FileBytes();
  SetSlotText(*table_, 0, "changed");
  faults_.log().Clear();
  faults_.FailCall(DosCallKind::kLock, 1, kNoLocks);
  table_->DBFSkip(Count(1));
  ASSERT_EQ(box_.lines.size(), 1u);
  EXPECT_EQ(box_.lines[0],
            ErrorObject::ComposeReport(code::kLocked, "DBFPutChanges", "agendas", "", 1));
  EXPECT_EQ(faults_.log().Count(DosCallKind::kWrite), 0u);
  EXPECT_EQ(FileBytes(), before);
  // The move went on to record 2.
  EXPECT_EQ(table_->RecordNumber(), 2);
  EXPECT_EQ(SlotText(*table_, 0), kMark);
}

TEST_F(TableTest, ReadWithoutItsRecordLockShowsNoRecord) {
  TableBuilder builder = ThreeRecords();
  Write(builder);
  Open(nullptr, &faults_);
  const std::string before = FileBytes();
  faults_.FailCall(DosCallKind::kLockWait, 1, kNoLocks);
  table_->DBFSkip(Count(1));  // to the marked record 2, whose lock fails
  EXPECT_EQ(table_->ErrorCode(), code::kLocked);
  EXPECT_EQ(table_->RecordNumber(), 2);
  // Record 1's contents do not pass for record 2, nor does record 2 show
  // unread.
  EXPECT_EQ(SlotText(*table_, 0), std::string(10, ' '));
  EXPECT_FALSE(table_->DBFRecordChanged());
  EXPECT_EQ(Purge(*table_), 0);
  EXPECT_EQ(FileBytes(), before);
}

// A failed read of record 1 costs record 1 only: the walk goes on at 2.
TEST_F(TableTest, GoTopWhoseReadFailsStaysOnRecordOneAndTheSkipGoesOn) {
  Write(ThreeRecords());
  Open(nullptr, &faults_);
  faults_.FailCall(DosCallKind::kLockWait, 1, kNoLocks);
  EXPECT_EQ(table_->DBFGoTop().read, code::kLocked);
  EXPECT_EQ(table_->ErrorCode(), code::kLocked);
  EXPECT_FALSE(table_->HoldsCurrentRecord());
  EXPECT_EQ(table_->RecordNumber(), 1);
  EXPECT_FALSE(table_->AtEOF());
  EXPECT_FALSE(table_->AtBOF());
  EXPECT_EQ(SlotText(*table_, 0), std::string(10, ' '));
  EXPECT_FALSE(table_->DBFRecordChanged());
  EXPECT_TRUE(table_->DBFSkip(Count(1)).Clean());
  EXPECT_EQ(table_->RecordNumber(), 2);
  EXPECT_TRUE(table_->HoldsCurrentRecord());
  EXPECT_EQ(SlotText(*table_, 0), kMark);
}

// The go-top's failure is not hidden by a memo file that opens well.
// A record 1 that cannot be read at the open is that record's failure: the
// table and its memo file are open, and the record keeps its code for the
// walk, which reads it again.
TEST_F(TableTest, FailedFirstReadOfTheOpenStaysWithTheRecord) {
  Write(TableBuilder(AgendaFields()).Version(0x83).Record({kMark.data()}));
  WriteWholeFile(dir_.File("agendas.dbt"), MemoFileBytes(1));
  // The first wait is for the NrRecs bytes at open, the second record 1's.
  faults_.FailCall(DosCallKind::kLockWait, 2, kNoLocks);
  Open(nullptr, &faults_);
  EXPECT_EQ(table_->ErrorCode(), code::kOk);
  EXPECT_NE(table_->MemoObject(), nullptr);
  EXPECT_EQ(context_.ProcessName().view(), "DBFInitAllocDBT");
  EXPECT_EQ(table_->RecordNumber(), 1);
  EXPECT_FALSE(table_->AtEOF());
  EXPECT_FALSE(table_->HoldsCurrentRecord());
  EXPECT_NE(SlotText(*table_, 0), kMark);
  // The walk's go-top reads it again, and then it is there.
  EXPECT_TRUE(table_->DBFGoTop().Clean());
  EXPECT_TRUE(table_->HoldsCurrentRecord());
  EXPECT_EQ(SlotText(*table_, 0), kMark);
}

// --- What DBFDone answers when several steps fail ------------------------------------

struct DoneFault {
  DosCallKind kind;
  uint32_t nth;
  DosCode code;
};

struct DoneCase {
  const char* what;
  bool changed;  // a change in the image for the write-back
  std::vector<DoneFault> faults;
  int16_t result;
  size_t reports;
};

void PrintTo(const DoneCase& c, std::ostream* os) { *os << c.what; }

class DoneTest : public TableTest, public ::testing::WithParamInterface<DoneCase> {};

TEST_P(DoneTest, FailuresWinInTheirOrder) {
  const DoneCase& c = GetParam();
  Write(TableBuilder(AgendaFields()).Version(0x83).Record({"one"}));
  WriteWholeFile(dir_.File("agendas.dbt"), MemoFileBytes(1));
  Open(nullptr, &faults_);
  ASSERT_EQ(table_->ErrorCode(), 0);
  if (c.changed) SetSlotText(*table_, 0, "changed");
  for (const DoneFault& f : c.faults) faults_.FailCall(f.kind, f.nth, f.code);
  EXPECT_EQ(Close(), c.result) << c.what;
  EXPECT_EQ(box_.lines.size(), c.reports) << c.what;
}

// Calls of DBFDone without a change: memo lock wait, refresh, unlock, close;
// table NrRecs wait, header read, unlock, close. A failed write-back makes
// no commit, so the closes are still the memo's (1) and the table's (2).
INSTANTIATE_TEST_SUITE_P(
    Order, DoneTest,
    ::testing::Values(
        DoneCase{"nothing fails", false, {}, 0, 0}, DoneCase{"a change written", true, {}, 0, 0},
        DoneCase{
            "the write-back fails", true, {{DosCallKind::kWrite, 1, kWriteFault}}, kWriteFault, 1},
        DoneCase{"the memo close replaces the write-back",
                 true,
                 {{DosCallKind::kWrite, 1, kWriteFault}, {DosCallKind::kClose, 1, 160}},
                 160,
                 1},
        DoneCase{"the table close replaces everything",
                 true,
                 {{DosCallKind::kWrite, 1, kWriteFault},
                  {DosCallKind::kClose, 1, 160},
                  {DosCallKind::kClose, 2, 162}},
                 162,
                 1},
        DoneCase{"the NrRecs unlock counts when all else is 0",
                 false,
                 {{DosCallKind::kUnlock, 2, 33}},
                 code::kLocked,
                 0},
        DoneCase{"the memo close wins over the unlock",
                 false,
                 {{DosCallKind::kUnlock, 2, 33}, {DosCallKind::kClose, 1, 160}},
                 160,
                 0},
        DoneCase{"the table close wins over the unlock",
                 false,
                 {{DosCallKind::kUnlock, 2, 33}, {DosCallKind::kClose, 2, 162}},
                 162,
                 0}));

// --- Every call failing in turn -------------------------------------------------------

// Fails the 1st DOS call of an open, a purge and a close, then the 2nd, and
// so on until a run passes with no fault fired. Whatever fails, the heap is
// given back whole, the file keeps its length and header, and a record
// changes at most its flag, to "*", and only when it carries the mark.
TEST_F(TableTest, CountdownOverEveryCallNeverCorruptsTheTable) {
  TableBuilder builder(AgendaFields());
  builder.Version(0x83)
      .Record({kMark.data(), "19291231", "12.5    ", "?", ""})
      .Record({"keep", "        ", "   +3.00", "y", ""})
      .Record({kMark.data(), "21000101", "        ", " ", ""}, 'X');
  const std::string original = builder.Build();
  const uint32_t header = builder.header_length();
  const uint32_t length = builder.record_length();
  for (uint32_t n = 1; n < 2000; ++n) {
    MemoryDosServices memory;
    memory.AddFile(kTableName, original);
    memory.AddFile("AGENDAS.DBT", MemoFileBytes(1));
    FaultDosServices faults(memory);
    faults.FailAnyCall(n, 162);
    BudgetHeap heap(kBudget);
    box_.lines.clear();
    {
      std::unique_ptr<DBFTable> table =
          DBFTable::DBFInit(context_, faults, heap, "agendas", "", nullptr, nullptr);
      if (table->ErrorCode() == 0) Purge(*table);
      table->DBFDone();
    }
    EXPECT_EQ(heap.InUse(), 0u) << "call " << n;
    const std::string after = memory.FileBytes(kTableName);
    ASSERT_EQ(after.size(), original.size()) << "call " << n;
    EXPECT_EQ(after.substr(0, header), original.substr(0, header)) << "call " << n;
    for (uint32_t r = 0; r < 3; ++r) {
      const size_t at = header + r * length;
      EXPECT_EQ(after.substr(at + 1, length - 1), original.substr(at + 1, length - 1))
          << "call " << n << " record " << r + 1;
      const bool marked = r != 1;
      EXPECT_TRUE(after[at] == original[at] || (marked && after[at] == '*'))
          << "call " << n << " record " << r + 1;
    }
    if (faults.FaultsFired() == 0) {
      // The run without a fault marked both records.
      EXPECT_EQ(after[header], '*');
      EXPECT_EQ(after[header + 2 * length], '*');
      return;
    }
  }
  ADD_FAILURE() << "the countdown did not end";
}

}  // namespace
}  // namespace agenda::testing
