// Slots converted on demand against the image converted whole at every read:
// the same bytes in every slot, the same writes from every change.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "table/dbf_table_test_peer.h"
#include "table/record_image.h"
#include "tests/support/table_test_support.h"
#include "util/real48.h"

namespace agenda::testing {
namespace {

using Conversion = DBFTable::ImageConversion;

// Every kind of slot, and fields that reach a quick path or miss it: a
// narrow date, a number without decimals, a type the image does not know.
std::vector<FieldSpec> MixedFields() {
  return {{"TEXT", 'C', 10, 0}, {"DAY", 'D', 8, 0},   {"AMOUNT", 'N', 10, 2},
          {"DONE", 'L', 1, 0},  {"NOTE", 'C', 40, 0}, {"SHORTDAY", 'D', 6, 0},
          {"COUNT", 'N', 5, 0}, {"ODD", 'X', 3, 0},   {"MEMO", 'M', 10, 0}};
}

// Records whose bytes take the usual and the unusual ways through each
// conversion: blank and odd numbers, a year outside 1930..2029, odd logical
// and flag bytes, the mark.
TableBuilder MixedTable() {
  TableBuilder builder(MixedFields());
  builder
      .Record({"**********", "19951231", "    123.45", "T", "a note", "199512", "   42", "abc",
               "        12"})
      .Record({"plain text", "20291231", "          ", "y", "", "      ", "     ", "", ""}, '*')
      .Record(
          {"*********", "18991231", "-0000.5   ", "N", "x", "2001", "-1234", "\x01\x02\x03", ""},
          'X')
      .Record({"", "        ", "1e3", "?", "", "abcdef", "99999", "", "0000000000"})
      .RawRecord(std::string(1 + 10 + 8 + 10 + 1 + 40 + 6 + 5 + 3 + 10, '\0'));
  return builder;
}

// The slot of field in the image of a table converted at every read, found
// by the image's own layout rather than by ImageSlot.
std::string EveryReadSlot(const DBFTable& table, int field) {
  return Bytes(SlotOf(table, field), SlotSize(table.FieldDescriptors()[field]));
}

std::string OnDemandSlot(DBFTable& table, int field) {
  const uint8_t* slot = table.ImageSlot(static_cast<int16_t>(field));
  if (slot == nullptr) return "(none)";
  return Bytes(slot, SlotSize(table.FieldDescriptors()[field]));
}

class ImageSlotTest : public TableTest {
 protected:
  std::unique_ptr<DBFTable> OpenWith(Conversion conversion, uint8_t** image = nullptr) {
    return DBFTable::DBFInit(context_, dos_, heap_, "agendas", "", nullptr, image, conversion);
  }
};

// The fields in the order a record asks for them: forward, backward, one
// field twice, only some; every field's slot is compared once at least on
// the records where it is asked for.
std::vector<std::vector<int>> AskOrders() {
  return {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1, 0}, {2, 2, 0, 2}, {5}, {}};
}

TEST_F(ImageSlotTest, EverySlotOnDemandIsTheSlotOfTheWholeConversion) {
  Write(MixedTable());
  uint8_t* image = nullptr;
  std::unique_ptr<DBFTable> whole = OpenWith(Conversion::kEveryRead, &image);
  uint8_t* no_image = reinterpret_cast<uint8_t*>(&image);  // must become nullptr
  std::unique_ptr<DBFTable> lazy = OpenWith(Conversion::kOnDemand, &no_image);
  ASSERT_EQ(whole->ErrorCode(), 0);
  ASSERT_EQ(lazy->ErrorCode(), 0);
  ASSERT_FALSE(whole->ConvertsOnDemand());
  ASSERT_TRUE(lazy->ConvertsOnDemand());
  EXPECT_EQ(image, whole->PasRec().data());
  EXPECT_EQ(no_image, nullptr);
  const std::vector<std::vector<int>> orders = AskOrders();
  const int fields = whole->FieldCount();

  // In the first walk each record is asked twice, the second time after a
  // mark; every ask order meets every record in one of the walks.
  for (size_t pass = 0; pass < orders.size(); ++pass) {
    whole->DBFGoTop();
    lazy->DBFGoTop();
    size_t record = 1;
    for (;;) {
      const std::string where =
          "record " + std::to_string(lazy->RecordNumber()) + ", pass " + std::to_string(pass);
      ASSERT_EQ(lazy->RecordNumber(), whole->RecordNumber()) << where;
      for (int step = 0; step < 2; ++step) {
        for (int field : orders[(pass + record) % orders.size()]) {
          EXPECT_EQ(OnDemandSlot(*lazy, field), EveryReadSlot(*whole, field))
              << where << ", field " << field << ", step " << step;
          EXPECT_EQ(OnDemandSlot(*whole, field), EveryReadSlot(*whole, field))
              << where << ", field " << field;
        }
        EXPECT_EQ(lazy->PasRec()[0], whole->PasRec()[0]) << where;
        if (step == 1 || lazy->AtEOF() || pass != 0) break;
        // A mark: both images then show the record as written.
        ASSERT_EQ(whole->DeleteRecordIf(nullptr).result, DBFTable::DeleteResult::kMarked) << where;
        ASSERT_EQ(lazy->DeleteRecordIf(nullptr).result, DBFTable::DeleteResult::kMarked) << where;
      }
      if (lazy->AtEOF()) break;
      whole->DBFSkip(Count(1));
      lazy->DBFSkip(Count(1));
      EXPECT_EQ(lazy->AtEOF(), whole->AtEOF());
      ++record;
    }
  }
  // The at-end state: the slots hold the blank record.
  whole->DBFSetAtEnd();
  lazy->DBFSetAtEnd();
  for (int field = fields - 1; field >= 0; --field) {
    EXPECT_EQ(OnDemandSlot(*lazy, field), EveryReadSlot(*whole, field)) << "at end, " << field;
  }
  EXPECT_EQ(lazy->PasRec()[0], whole->PasRec()[0]);
  EXPECT_EQ(lazy->ImageSlot(-1), nullptr);
  EXPECT_EQ(lazy->ImageSlot(static_cast<int16_t>(fields)), nullptr);
  EXPECT_EQ(whole->ImageSlot(static_cast<int16_t>(fields)), nullptr);
  EXPECT_EQ(whole->DBFDone(), 0);
  EXPECT_EQ(lazy->DBFDone(), 0);
}

// A change made through a slot (or the flag) of record 2, then a move.
struct ChangeCase {
  const char* what;
  int16_t field;  // -1: the flag
  std::function<void(uint8_t* slot)> change;
  bool writes;  // whether the file changes at all
};

void SetText(uint8_t* slot, const std::string& text) {
  slot[0] = static_cast<uint8_t>(text.size());
  std::memcpy(slot + 1, text.data(), text.size());
}

void SetNumber(uint8_t* slot, double value) {
  Real48 number;
  ASSERT_TRUE(Real48::FromDouble(value, &number));
  number.ToBytes(slot);
}

class ImageChangeTest : public ImageSlotTest, public ::testing::WithParamInterface<ChangeCase> {
 protected:
  // The table as it is on disk after the change, made with conversion.
  std::string FileAfterChange(Conversion conversion) {
    const ChangeCase& c = GetParam();
    Write(MixedTable());
    std::unique_ptr<DBFTable> table = OpenWith(conversion);
    EXPECT_EQ(table->ErrorCode(), 0);
    table->DBFSkip(Count(1));
    EXPECT_EQ(table->RecordNumber(), 2);
    // Every slot is asked for, as a caller that reads the whole record does;
    // only one is changed.
    for (int16_t i = 0; i < table->FieldCount(); ++i) table->ImageSlot(i);
    uint8_t* slot = c.field < 0 ? DBFTableTestPeer::Image(*table) : table->ImageSlot(c.field);
    c.change(slot);
    EXPECT_EQ(table->DBFSkip(Count(1)).write_back, 0);
    const int16_t result = table->DBFDone();
    EXPECT_EQ(result, 0);
    return FileBytes();
  }
};

TEST_P(ImageChangeTest, OnDemandWritesWhatTheWholeConversionWrites) {
  const ChangeCase& c = GetParam();
  Write(MixedTable());
  const std::string original = FileBytes();
  const std::string whole = FileAfterChange(Conversion::kEveryRead);
  const std::string lazy = FileAfterChange(Conversion::kOnDemand);
  EXPECT_EQ(lazy, whole) << c.what;
  EXPECT_EQ(whole != original, c.writes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ImageChangeTest,
    ::testing::Values(
        ChangeCase{"nothing", 0, [](uint8_t*) {}, false},
        ChangeCase{"a text", 0, [](uint8_t* s) { SetText(s, "new text"); }, true},
        ChangeCase{"a date", 1, [](uint8_t* s) { SetText(s, "06/07/05"); }, true},
        ChangeCase{"a blank number set", 2, [](uint8_t* s) { SetNumber(s, -3.25); }, true},
        ChangeCase{"a blank number's zero mantissa", 2, [](uint8_t* s) { s[3] ^= 0x40; }, false},
        ChangeCase{"a logical", 3, [](uint8_t* s) { s[0] = 0; }, true},
        ChangeCase{"a true logical's byte", 3, [](uint8_t* s) { s[0] = 7; }, false},
        ChangeCase{"an unknown type", 7, [](uint8_t* s) { SetText(s, "xyz"); }, true},
        ChangeCase{"the flag cleared", -1, [](uint8_t* s) { s[0] = 0; }, true},
        ChangeCase{"the flag's byte", -1, [](uint8_t* s) { s[0] = 2; }, false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// How many fields and how large an image on-demand conversion takes; beyond
// that the table converts at every read and hands out its image.
struct LimitCase {
  int fields;
  uint8_t width;
  bool on_demand;
};

class ImageLimitTest : public ImageSlotTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ImageLimitTest, LastSlotHoldsItsFieldEitherWay) {
  const LimitCase& c = GetParam();
  std::vector<FieldSpec> fields;
  std::vector<std::string> values;
  for (int i = 0; i < c.fields; ++i) {
    fields.push_back({"F" + std::to_string(i), 'C', c.width, 0});
    values.push_back(std::string(c.width, static_cast<char>('a' + i % 26)));
  }
  Write(TableBuilder(fields).Record(values).Record(
      std::vector<std::string>(values.rbegin(), values.rend())));
  uint8_t* image = nullptr;
  std::unique_ptr<DBFTable> table = OpenWith(Conversion::kOnDemand, &image);
  ASSERT_EQ(table->ErrorCode(), 0);
  EXPECT_EQ(table->ConvertsOnDemand(), c.on_demand);
  EXPECT_EQ(image, c.on_demand ? nullptr : table->PasRec().data());
  for (int record = 0; record < 2; ++record) {
    if (record == 1) table->DBFSkip(Count(1));
    const size_t last = static_cast<size_t>(c.fields - 1);
    const std::string& value = record == 0 ? values[last] : values[0];
    EXPECT_EQ(OnDemandSlot(*table, static_cast<int>(last)),
              std::string(1, static_cast<char>(c.width)) + value)
        << "record " << record + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, ImageLimitTest,
                         ::testing::Values(LimitCase{64, 1, true}, LimitCase{65, 1, false},
                                           LimitCase{2, 254, true}, LimitCase{3, 254, false}));

}  // namespace
}  // namespace agenda::testing
