/*
 * Drives the moves of DBFTable (go-top, skip, go to a record, bare read) over small tables written
 * to disk, and checks the record number, the two end flags, the image and the error code they
 * leave. Three parameterized suites cover the reachable states, the skip counts and the direct
 * moves. The tests after them inject failing DOS calls, or promise a record the file lacks, and
 * follow each code through MoveOutcome into ErrorCode. Most tables carry the record's number in
 * its text, so that the image itself tells which record was read.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "table/dbf_table.h"
#include "table/dbf_table_test_peer.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/support/table_test_support.h"

namespace agenda::testing {
namespace {

// A table of count records whose first field reads "rec 1", "rec 2", ...
TableBuilder Numbered(int count) {
  TableBuilder builder(AgendaFields());
  for (int i = 1; i <= count; ++i) {
    // The logical field is F in each record, while the blank record reads as true there, so slot 3
    // tells a real record from a blank one.
    builder.Record({"rec " + std::to_string(i), "19950101", "    1.00", "F", ""});
  }
  return builder;
}

// The text as the image shows it: a text slot takes the whole field width, trailing blanks
// included, so record 1 reads as "rec 1" and five blanks.
std::string Name(int n) {
  std::string name = "rec " + std::to_string(n);
  name.resize(10, ' ');
  return name;
}

// Runs moves written as "top" (DBFGoTop) or a skip count ("1", "-1", "2.7").
void Move(DBFTable& table, const std::string& move) {
  if (move == "top") {
    table.DBFGoTop();
  } else {
    // The fraction is kept up to DBFSkip, which does the cutting itself; that cutting is what the
    // skip counts test.
    table.DBFSkip(Count(std::stod(move)));
  }
}

// --- The table of states --------------------------------------------------------

enum class Image { kRecord, kBlank, kUnfilled, kUnchanged };

// One row: a table of so many records, the moves made after the open, and the state they must end
// in. The image is a given record, the blank record, still all zero bytes, or just what it was
// before the last move.
struct StateCase {
  const char* state;
  int records;
  std::vector<std::string> moves;
  int32_t number;
  bool eof;
  bool bof;
  Image image;
  int image_record;  // for kRecord
};

// GoogleTest finds this by argument-dependent lookup and prints the state's name for a parameter
// instead of its raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.state; }

class StateTest : public TableTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, ReachesTheState) {
  const StateCase& c = GetParam();
  Write(Numbered(c.records));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  std::string before_last;
  for (const std::string& move : c.moves) {
    // Taken before each move, so that after the loop it holds the image from before the last one,
    // for kUnchanged. The 41 bytes are the whole image: 1 for the deletion flag, then slots of 11
    // (text), 11 (date), 6 (number), 1 (logical) and 11 (text).
    before_last = Bytes(image_, 41);
    Move(*table_, move);
  }
  EXPECT_EQ(table_->RecordNumber(), c.number) << c.state;
  EXPECT_EQ(table_->AtEOF(), c.eof) << c.state;
  EXPECT_EQ(table_->AtBOF(), c.bof) << c.state;
  switch (c.image) {
    case Image::kRecord:
      EXPECT_EQ(SlotText(*table_, 0), Name(c.image_record)) << c.state;
      break;
    case Image::kBlank:
      EXPECT_EQ(image_[0], 0) << c.state;
      EXPECT_EQ(SlotText(*table_, 0), std::string(10, ' ')) << c.state;
      // A blank date is still converted for display, so its separators show between the blanks.
      EXPECT_EQ(SlotText(*table_, 1), "  /  /  ") << c.state;
      EXPECT_EQ(SlotNumber(*table_, 2), 0.0) << c.state;
      EXPECT_EQ(*SlotOf(*table_, 3), 1) << c.state;  // the blank record holds "T"
      EXPECT_EQ(SlotText(*table_, 4), std::string(10, ' ')) << c.state;
      break;
    case Image::kUnfilled:
      EXPECT_EQ(Bytes(image_, 41), std::string(41, '\0')) << c.state;
      break;
    case Image::kUnchanged:
      EXPECT_EQ(Bytes(image_, 41), before_last) << c.state;
      break;
  }
}

// At the end of three records a third skip computes 4, sets the end flag and reads record 3 again,
// hence number 3 with the image of record 3. Without records, a skip from 0 computes 1, falls back
// to record 0, and the read of 0 sets the beginning flag too: both flags are set, and the image is
// untouched because that read stops before the buffers. Only go-top blanks the image there,
// through DBFSetAtEnd.
INSTANTIATE_TEST_SUITE_P(
    States, StateTest,
    ::testing::Values(
        StateCase{"after open, table with records", 3, {}, 1, false, false, Image::kRecord, 1},
        StateCase{"after open, table without records", 0, {}, 0, false, false, Image::kUnfilled, 0},
        StateCase{"on a record", 3, {"1"}, 2, false, false, Image::kRecord, 2},
        StateCase{"on the last record", 3, {"1", "1"}, 3, false, false, Image::kRecord, 3},
        StateCase{
            "skipped past the last record", 3, {"1", "1", "1"}, 3, true, false, Image::kRecord, 3},
        StateCase{"skipped before the first record", 3, {"-1"}, 1, false, true, Image::kRecord, 1},
        StateCase{"back on top", 3, {"1", "1", "top"}, 1, false, false, Image::kRecord, 1},
        StateCase{"at-end state", 0, {"top"}, 0, true, true, Image::kBlank, 0},
        StateCase{"skipped forward from record 0 without records",
                  0,
                  {"1"},
                  0,
                  true,
                  true,
                  Image::kUnchanged,
                  0},
        StateCase{"skipped forward from the at-end state without records",
                  0,
                  {"top", "1"},
                  0,
                  true,
                  true,
                  Image::kUnchanged,
                  0}));

// --- Skip counts ---------------------------------------------------------------------

struct SkipCase {
  std::vector<std::string> moves;  // from record 1 of five
  int32_t number;
  bool eof;
  bool bof;
};

class SkipTest : public TableTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipTest, MovesByTheWholePartAndAtLeastOnce) {
  const SkipCase& c = GetParam();
  Write(Numbered(5));
  Open();
  std::string moves;
  for (const std::string& move : c.moves) {
    Move(*table_, move);
    moves += move + " ";
  }
  EXPECT_EQ(table_->RecordNumber(), c.number) << moves;
  EXPECT_EQ(table_->AtEOF(), c.eof) << moves;
  EXPECT_EQ(table_->AtBOF(), c.bof) << moves;
  // The image must follow the number, also where the skip ran into an end and read the last
  // accepted record again.
  EXPECT_EQ(SlotText(*table_, 0), Name(c.number)) << moves;
  // Running into an end of a table that has records is no error: the record fallen back to is read
  // well, so the code stays 0.
  EXPECT_EQ(table_->ErrorCode(), 0) << moves;
}

// From record 1, "0.5" cuts to 0 but still moves once, to 2; "2.7" cuts to 2 and reaches 3. "4"
// lands on record 5 with no flag set, and only "5", which tries 6, sets the end flag. A later skip
// clears the flags first, so "5" then "-1" stands on 4 with neither set.
INSTANTIATE_TEST_SUITE_P(
    Counts, SkipTest,
    ::testing::Values(SkipCase{{"0.5"}, 2, false, false}, SkipCase{{"2.7"}, 3, false, false},
                      SkipCase{{"4"}, 5, false, false}, SkipCase{{"5"}, 5, true, false},
                      SkipCase{{"1000"}, 5, true, false}, SkipCase{{"-1"}, 1, false, true},
                      SkipCase{{"4", "-1"}, 4, false, false},
                      SkipCase{{"4", "-0.5"}, 4, false, false},
                      SkipCase{{"4", "-2.7"}, 3, false, false},
                      SkipCase{{"4", "-1000"}, 1, false, true},
                      SkipCase{{"-1", "1"}, 2, false, false}, SkipCase{{"5", "1"}, 5, true, false},
                      SkipCase{{"5", "-1"}, 4, false, false}));

TEST_F(TableTest, SkipByZeroChangesNothing) {
  TableBuilder builder = Numbered(3);
  Write(builder);
  Open();
  // Five steps in a table of three leave the end flag set on record 3, so a zero skip that cleared
  // the flags like any other skip would show.
  table_->DBFSkip(Count(5));
  ASSERT_TRUE(table_->AtEOF());
  // A change in the image stays unwritten: no write-back, no read.
  SetSlotText(*table_, 0, "changed");
  const std::string image = Bytes(image_, 41);
  const std::string buffer = Bytes(table_->RecordBuffer().data(), 38);
  const std::string file = FileBytes();
  // A planted code shows whether the zero skip overwrites ErrorCode; it must return before a
  // write-back or a read can do so.
  DBFTableTestPeer::SetErrorCode(*table_, 77);
  table_->DBFSkip(Real48());
  EXPECT_TRUE(table_->AtEOF());
  EXPECT_FALSE(table_->AtBOF());
  EXPECT_EQ(table_->RecordNumber(), 3);
  EXPECT_EQ(table_->ErrorCode(), 77);
  EXPECT_EQ(Bytes(image_, 41), image);
  EXPECT_EQ(Bytes(table_->RecordBuffer().data(), 38), buffer);
  EXPECT_EQ(FileBytes(), file);
  // The step name is the one thing a zero skip does change.
  EXPECT_EQ(context_.ProcessName().view(), "DBFSkip");
  DBFTableTestPeer::SetErrorCode(*table_, 0);
}

TEST_F(TableTest, TableWithoutRecords) {
  Write(Numbered(0));
  Open();
  table_->DBFGoTop();
  EXPECT_EQ(table_->ErrorCode(), code::kEndOfFile);
  // The at-end path rejoins the normal one, so the last step is the same as after a go-top that
  // found a record.
  EXPECT_EQ(context_.ProcessName().view(), "End GoTop");
  EXPECT_TRUE(table_->AtEOF());
  EXPECT_TRUE(table_->AtBOF());
  EXPECT_EQ(table_->RecordNumber(), 0);
  // No record is loaded, so this text belongs to none: the skip below must neither write it back
  // nor replace it.
  SetSlotText(*table_, 0, "kept");
  const std::string image = Bytes(image_, 41);
  table_->DBFSkip(Count(1));
  // The step to 1 falls back to record 0, and reading record 0 gives the end-of-file code.
  EXPECT_EQ(table_->ErrorCode(), code::kEndOfFile);
  EXPECT_TRUE(table_->AtEOF());
  EXPECT_TRUE(table_->AtBOF());
  EXPECT_EQ(table_->RecordNumber(), 0);
  EXPECT_EQ(Bytes(image_, 41), image);
  EXPECT_TRUE(box_.lines.empty());  // nothing of this is reported
}

TEST_F(TableTest, DeletedRecordsAreVisitedLikeAnyOther) {
  TableBuilder builder(AgendaFields());
  builder.Record({"one"}).Record({kMark.data()}, '*').Record({"three"});
  Write(builder);
  Open();
  table_->DBFSkip(Count(1));
  EXPECT_EQ(table_->RecordNumber(), 2);
  // The first image byte is the deletion flag, 1 for a record stored with '*'.
  EXPECT_EQ(image_[0], 1);
  EXPECT_EQ(SlotText(*table_, 0), kMark);
}

TEST_F(TableTest, GoTopWritesBackTheRecordItLeaves) {
  TableBuilder builder = Numbered(3);
  Write(builder);
  Open();
  table_->DBFSkip(Count(2));
  SetSlotText(*table_, 0, "third");
  table_->DBFGoTop();
  EXPECT_EQ(table_->RecordNumber(), 1);
  // Byte 0 of a stored record is its deletion mark, so the first text field starts at 1; the five
  // letters are padded with blanks to its width of ten.
  EXPECT_EQ(RecordBytes(FileBytes(), builder, 3).substr(1, 10), "third     ");
}

// --- DBFGetRecord ---------------------------------------------------------------

TEST_F(TableTest, GetRecordOutsideTheTableLeavesEverythingAsItWas) {
  Write(TableBuilder(AgendaFields()).Record({"one"}).Record({"two"}));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  const std::string image = Bytes(image_, 41);
  const std::string buffer = Bytes(table_->RecordBuffer().data(), 38);

  // A number below 1 sets only the beginning flag, and the read returns before it touches a
  // buffer.
  EXPECT_EQ(table_->DBFGetRecord(0), code::kEndOfFile);
  EXPECT_TRUE(table_->AtBOF());
  EXPECT_FALSE(table_->AtEOF());
  EXPECT_EQ(context_.ProcessName().view(), "DBFGetRecord");
  EXPECT_EQ(Bytes(image_, 41), image);
  EXPECT_EQ(Bytes(table_->RecordBuffer().data(), 38), buffer);

  // A bare read sets the end flags but never clears them; only the moves do. Without this reset
  // the flag left by the read of record 0 would fail the AtBOF check below.
  DBFTableTestPeer::SetAtBOF(*table_, false);
  EXPECT_EQ(table_->DBFGetRecord(3), code::kEndOfFile);
  EXPECT_TRUE(table_->AtEOF());
  EXPECT_FALSE(table_->AtBOF());
  EXPECT_EQ(Bytes(image_, 41), image);
  // A read copies the record buffer into the saved record, so both must still equal the bytes
  // taken at the start.
  EXPECT_EQ(Bytes(table_->SavedRecord().data(), 38), buffer);
  EXPECT_EQ(table_->ErrorCode(), 0);  // the caller stores the result, not the read
}

// --- A move to a record ---------------------------------------------------------

struct GoToCase {
  const char* name;
  int32_t from;  // the record stood on first (moved to by skips from 1)
  int32_t to;
  int16_t read;
  int32_t number;  // RecordNumber after the move
  bool eof;
  bool bof;
  int image_record;  // the record the image shows
};

void PrintTo(const GoToCase& c, std::ostream* os) { *os << c.name; }

class GoToTest : public TableTest, public ::testing::WithParamInterface<GoToCase> {};

TEST_P(GoToTest, MakesTheRecordCurrentOrStaysOutsideTheTable) {
  const GoToCase& c = GetParam();
  Write(Numbered(5));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  // Skips one at a time: a start on record 3 takes two of them.
  for (int32_t n = 1; n < c.from; ++n) table_->DBFSkip(Count(1));
  const MoveOutcome& move = table_->DBFGoToRecord(c.to);
  EXPECT_EQ(move.read, c.read);
  EXPECT_EQ(table_->ErrorCode(), c.read);
  EXPECT_EQ(table_->RecordNumber(), c.number);
  EXPECT_EQ(table_->AtEOF(), c.eof);
  EXPECT_EQ(table_->AtBOF(), c.bof);
  // Holds for refused moves as well: the number stays with the record that the buffers still
  // contain.
  EXPECT_TRUE(table_->HoldsCurrentRecord());
  EXPECT_EQ(SlotText(*table_, 0), Name(c.image_record));
  // A skip goes on from where the move left the table.
  table_->DBFSkip(Count(1));
  // After a refused move to 6 from record 2 the skip reaches 3, not the end; from record 5 it can
  // only stay on 5.
  EXPECT_EQ(table_->RecordNumber(), c.number < 5 ? c.number + 1 : 5);
}

// Numbers outside 1 to 5 give the end-of-file code, set one flag and keep the old position: 0 and
// -1 the beginning flag, 6 the end flag.
INSTANTIATE_TEST_SUITE_P(
    Records, GoToTest,
    ::testing::Values(GoToCase{"forward into the middle", 1, 4, 0, 4, false, false, 4},
                      GoToCase{"back to the first", 3, 1, 0, 1, false, false, 1},
                      GoToCase{"the last", 2, 5, 0, 5, false, false, 5},
                      GoToCase{"the record stood on", 2, 2, 0, 2, false, false, 2},
                      GoToCase{"record 0", 3, 0, code::kEndOfFile, 3, false, true, 3},
                      GoToCase{"a negative number", 3, -1, code::kEndOfFile, 3, false, true, 3},
                      GoToCase{"past the last", 2, 6, code::kEndOfFile, 2, true, false, 2}));

TEST_F(TableTest, GoToRecordWritesBackTheRecordItLeavesAndSeesRecordsAppended) {
  Write(Numbered(3));
  Open();
  SetSlotText(*table_, 0, "changed");
  table_->DBFGoToRecord(3);
  EXPECT_EQ(table_->ErrorCode(), 0);
  // The change was made on record 1, so it must be stored there before the position becomes 3.
  EXPECT_EQ(RecordBytes(FileBytes(), Numbered(3), 1).substr(1, 10), "changed   ");
  // Another station appends a fourth record: a move to it reads the count again.
  Write(Numbered(4));
  // 4 is past the count of 3 held so far, so the read takes the count from the header again before
  // it decides whether the record lies outside.
  const MoveOutcome& move = table_->DBFGoToRecord(4);
  EXPECT_EQ(move.read, 0);
  EXPECT_EQ(table_->RecordNumber(), 4);
  EXPECT_EQ(table_->DBFRecordCount(), 4);
  EXPECT_EQ(SlotText(*table_, 0), Name(4));
}

TEST_F(TableTest, GetRecordReadsAndNamesItsLastStep) {
  Write(TableBuilder(AgendaFields()).Record({"one"}).Record({"two"}));
  Open();
  EXPECT_EQ(table_->DBFGetRecord(2), 0);
  EXPECT_EQ(context_.ProcessName().view(), "EndGetRecord");
  EXPECT_EQ(SlotText(*table_, 0), "two       ");
  EXPECT_EQ(table_->RecordNumber(), 1);  // the caller sets the number
}

// A go-top on a table without records reads the count again, shared, as
// another station may have appended since the open. A failed reread is the
// move's, kept apart from its read, which stays the end of the table.
TEST_F(TableTest, GoTopPastTheCountRereadsItAndKeepsAFailedRereadApart) {
  Write(Numbered(0));
  Open(nullptr, &faults_);
  ASSERT_EQ(table_->ErrorCode(), 0);
  ASSERT_TRUE(table_->Shared());

  // The header's reread is the only read this go-top makes: the count stays 0, so record 1 is
  // never read from the file.
  faults_.FailCall(DosCallKind::kRead, 1, 161);
  // Copied rather than bound by reference: go-top returns the table's own outcome, which the next
  // move overwrites.
  const MoveOutcome failed = table_->DBFGoTop();
  EXPECT_EQ(faults_.FaultsFired(), 1u);
  EXPECT_EQ(failed.count_reread, 161);
  EXPECT_EQ(failed.read, code::kEndOfFile);
  EXPECT_EQ(table_->ErrorCode(), code::kEndOfFile);
  EXPECT_TRUE(table_->AtEOF());
  EXPECT_EQ(table_->DBFRecordCount(), 0);

  // Another station appends two records: the next go-top finds them.
  Write(Numbered(2));
  const MoveOutcome found = table_->DBFGoTop();
  EXPECT_TRUE(found.Clean());
  EXPECT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(table_->DBFRecordCount(), 2);
  EXPECT_EQ(table_->RecordNumber(), 1);
  EXPECT_EQ(SlotText(*table_, 0), Name(1));
}

// A move hands back each step's code, and ErrorCode holds the one code the
// outcome stands for.
TEST_F(TableTest, MoveOutcomeNamesEachStepAndErrorCodeMirrorsIt) {
  constexpr DosCode kWriteFault = 29;
  constexpr DosCode kReadFault = 30;
  struct Fault {
    DosCallKind kind;
    uint32_t nth;
    DosCode code;
  };
  struct Case {
    const char* what;
    bool change_image;  // a change through the image, written back by the move
    std::vector<Fault> faults;
    const char* skip;
    // The values stand in the order they are compared below: write_back, count_reread,
    // passed_over, read, read_past_file_end.
    MoveOutcome expected;
    int16_t code;
    int32_t number;
  };
  // Shared, the write-back reads the record again under its lock first: the
  // read of the record reached is the second read.
  const Case cases[] = {
      {"nothing fails", false, {}, "1", {}, 0, 2},
      {"the write-back fails",
       true,
       {{DosCallKind::kWrite, 1, kWriteFault}},
       "1",
       {kWriteFault, 0, 0, 0, false},
       kWriteFault,
       2},
      {"the read fails",
       false,
       {{DosCallKind::kRead, 1, kReadFault}},
       "1",
       {0, 0, 0, kReadFault, false},
       kReadFault,
       2},
      {"both fail",
       true,
       {{DosCallKind::kWrite, 1, kWriteFault}, {DosCallKind::kRead, 2, kReadFault}},
       "1",
       {kWriteFault, 0, 0, kReadFault, false},
       kReadFault,
       2},
      {"a skip by two passes over a failed read",
       false,
       {{DosCallKind::kRead, 1, kReadFault}},
       "2",
       {0, 0, kReadFault, 0, false},
       kReadFault,
       3},
  };
  // In the skip by two, the read of record 2 fails and its code sits in read; the second step
  // moves it to passed_over before record 3 is read well. ErrorCode keeps 30, since a good read
  // does not clear an earlier failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(Numbered(3));
    faults_.ClearFaults();
    Open(nullptr, &faults_);
    ASSERT_EQ(table_->ErrorCode(), 0);
    if (c.change_image) SetSlotText(*table_, 0, "changed");
    // Armed only after the open, so that the reads of the open itself cannot meet a fault meant
    // for the skip.
    for (const Fault& f : c.faults) faults_.FailCall(f.kind, f.nth, f.code);
    const MoveOutcome outcome = table_->DBFSkip(Count(std::stod(c.skip)));
    EXPECT_EQ(outcome.write_back, c.expected.write_back);
    EXPECT_EQ(outcome.count_reread, c.expected.count_reread);
    EXPECT_EQ(outcome.passed_over, c.expected.passed_over);
    EXPECT_EQ(outcome.read, c.expected.read);
    EXPECT_EQ(outcome.read_past_file_end, c.expected.read_past_file_end);
    EXPECT_EQ(outcome.Code(), c.code);
    // Where both fail, the read's 30 replaces the write-back's 29: the later failure wins.
    EXPECT_EQ(table_->ErrorCode(), c.code);
    EXPECT_EQ(outcome.Clean(), c.faults.empty());
    EXPECT_EQ(table_->RecordNumber(), c.number);
    // A failed read still moves the number on but leaves no record loaded, so number and buffers
    // no longer agree.
    EXPECT_EQ(table_->HoldsCurrentRecord(), c.expected.read == 0);
    faults_.ClearFaults();
    Close();
  }
}

// A header that promises a third record the file does not hold.
TableBuilder ShortTable() {
  TableBuilder builder(AgendaFields());
  builder.Record({kMark.data()}).Record({kMark.data()}).HeaderRecordCount(3).NoEndMark();
  return builder;
}

TEST_F(TableTest, FailedReadNeverPassesForTheNewRecord) {
  Write(ShortTable());
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  // Loads record 2 first, so that the buffers hold a text which a failed read could wrongly leave
  // behind.
  ASSERT_EQ(table_->DBFGetRecord(2), 0);
  ASSERT_EQ(SlotText(*table_, 0), kMark);

  // A bare read does not set the number, so it is set by hand, as a move would; the report checked
  // below carries it.
  DBFTableTestPeer::SetRecordNumber(*table_, 3);
  EXPECT_EQ(table_->DBFGetRecord(3), code::kDiskReadError);
  // Not record 2 under the number 3: the blank record.
  std::vector<uint8_t> blank(38);
  table_->DBFBlankRecord(blank.data());
  EXPECT_EQ(Bytes(table_->RecordBuffer().data(), 38), Bytes(blank.data(), 38));
  EXPECT_EQ(Bytes(table_->SavedRecord().data(), 38), Bytes(blank.data(), 38));
  EXPECT_EQ(SlotText(*table_, 0), std::string(10, ' '));

  // And nothing of it is ever written under that number.
  const std::string before = FileBytes();
  SetSlotText(*table_, 0, "changed");
  // With no record loaded, an edited image does not count as a change, so the write-back that
  // follows has nothing to write.
  EXPECT_FALSE(table_->DBFRecordChanged());
  table_->DBFPutChanges();
  EXPECT_EQ(table_->ErrorCode(), 0);
  table_->DeleteRecord();
  // DeleteRecord answers with the code of the failed read instead of marking a record that was
  // never loaded.
  EXPECT_EQ(table_->ErrorCode(), code::kDiskReadError);
  ASSERT_EQ(box_.lines.size(), 1u);
  EXPECT_EQ(box_.lines[0],
            ErrorObject::ComposeReport(code::kDiskReadError, "DeleteRecord", "agendas", "", 3));
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(TableTest, PurgeOfATableThatPromisesMoreRecordsDoesNotGrowIt) {
  Write(ShortTable());
  const std::string before = FileBytes();
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  int marked = 0;
  // Records 1 and 2 are marked. Record 3 cannot be read and shows blank, so it is not marked; the
  // next skip computes 4, past the promised count of 3, and sets the end flag that ends the loop.
  while (!table_->AtEOF()) {
    if (SlotText(*table_, 0) == kMark) {
      ++marked;
      table_->DeleteRecord();
    }
    table_->DBFSkip(Count(1));
  }
  EXPECT_EQ(marked, 2);  // the missing record is not taken for record 2
  // The last skip falls back to record 3 and fails to read it once more, so the code is still set
  // after the loop.
  EXPECT_EQ(table_->ErrorCode(), code::kDiskReadError);
  Close();
  const std::string after = FileBytes();
  // A write to the promised third record would have lengthened the file.
  ASSERT_EQ(after.size(), before.size());
  TableBuilder builder = ShortTable();
  EXPECT_EQ(RecordBytes(after, builder, 1)[0], '*');
  EXPECT_EQ(RecordBytes(after, builder, 2)[0], '*');
}

}  // namespace
}  // namespace agenda::testing
