// The walk's first look at the stored bytes against the image's own test of
// the first slot: the same answer for every record, whatever the first
// field is and however the image converts.

#include "purge/purge_mark.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/table_test_support.h"

namespace agenda::testing {
namespace {

// The mark read from the image itself, the way a caller reading fields
// sees it: the current record's first slot is the length-prefixed text of
// length 10 holding ten asterisks. Converts the first slot when the table
// converts on demand. The walk's first look must answer the same.
bool ImageSlotHoldsMark(DBFTable& table) {
  if (table.RecordNumber() < 1 || !FirstFieldCanHoldMark(table)) return false;
  const uint8_t* slot = table.ImageSlot(0);
  if (slot == nullptr) return false;
  return slot[0] == kPurgeMark.size() && mark_internal::MarkAt(slot + 1);
}

using Conversion = DBFTable::ImageConversion;

struct FirstFieldCase {
  FieldSpec first;
  // The first field's stored text of each record, and whether it holds the
  // mark in the image.
  std::vector<std::pair<std::string, bool>> records;
};

// clang-format off
std::vector<FirstFieldCase> Cases() {
  return {
    {{"KIND", 'C', 10, 0}, {{"**********", true}, {"********* ", false}, {" *********", false},
                            {"*********x", false}, {"", false}, {"**********", true}}},
    {{"KIND", 'C', 11, 0}, {{"********** ", false}, {"***********", false}}},
    {{"KIND", 'C', 9, 0},  {{"*********", false}}},
    {{"KIND", 'N', 10, 0}, {{"**********", false}, {"        12", false}}},
    {{"KIND", 'M', 10, 0}, {{"**********", false}}},
    {{"KIND", 'D', 10, 0}, {{"**********", false}}},
    {{"KIND", 'X', 10, 0}, {{"**********", false}}},
  };
}
// clang-format on

class PurgeMarkTest : public TableTest {};

TEST_F(PurgeMarkTest, FirstLookAtTheRecordAnswersWhatTheImageAnswers) {
  for (const FirstFieldCase& c : Cases()) {
    TableBuilder builder({c.first, {"SUBJECT", 'C', 20, 0}});
    for (const auto& [text, marked] : c.records) builder.Record({text, "subject"});
    Write(builder);
    for (Conversion conversion : {Conversion::kOnDemand, Conversion::kEveryRead}) {
      std::unique_ptr<DBFTable> table =
          DBFTable::DBFInit(context_, dos_, heap_, "agendas", "", nullptr, nullptr, conversion);
      ASSERT_EQ(table->ErrorCode(), 0);
      table->DBFGoTop();
      for (const auto& [text, marked] : c.records) {
        const std::string where = std::string(1, c.first.type) + std::to_string(c.first.width) +
                                  " \"" + text + "\" record " +
                                  std::to_string(table->RecordNumber());
        ASSERT_FALSE(table->AtEOF()) << where;
        // The first look first: it must not depend on the slot being
        // converted already.
        EXPECT_EQ(ImageHoldsMark(*table), marked) << where;
        EXPECT_EQ(ImageSlotHoldsMark(*table), marked) << where;
        EXPECT_EQ(RecordHoldsMark(*table, table->SavedRecord().data()), marked) << where;
        table->DBFSkip(Count(1));
      }
      // Past the end the last record stays current, and so does its answer.
      EXPECT_TRUE(table->AtEOF());
      EXPECT_EQ(ImageHoldsMark(*table), c.records.back().second);
      EXPECT_EQ(ImageSlotHoldsMark(*table), c.records.back().second);
      // The at-end state holds no record.
      table->DBFSetAtEnd();
      EXPECT_FALSE(ImageHoldsMark(*table));
      EXPECT_FALSE(ImageSlotHoldsMark(*table));
      table->DBFDone();
    }
  }
}

TEST_F(PurgeMarkTest, RecordNotReadHoldsNoMarkEitherWay) {
  Write(TableBuilder({{"KIND", 'C', 10, 0}}).Record({"**********"}).Record({"**********"}));
  std::unique_ptr<DBFTable> table = DBFTable::DBFInit(context_, faults_, heap_, "agendas", "",
                                                      nullptr, nullptr, Conversion::kOnDemand);
  ASSERT_EQ(table->ErrorCode(), 0);
  ASSERT_TRUE(ImageHoldsMark(*table));
  // Record 2's read fails: the buffers hold the blank record, not record 1.
  faults_.FailCall(DosCallKind::kRead, 1, 30);
  ASSERT_EQ(table->DBFSkip(Count(1)).read, 30);
  ASSERT_EQ(table->RecordNumber(), 2);
  ASSERT_FALSE(table->HoldsCurrentRecord());
  EXPECT_FALSE(ImageHoldsMark(*table));
  EXPECT_FALSE(ImageSlotHoldsMark(*table));
  table->DBFDone();
}

}  // namespace
}  // namespace agenda::testing
