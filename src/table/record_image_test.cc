/*
 * Checks the conversion between stored record bytes and the typed image in both directions, first
 * for single fields and then for whole records. The field tests build a descriptor with Field and
 * call FieldToSlot, SlotToField and SlotsEqual on local buffers; where a conversion writes, filler
 * bytes behind the target must survive. The record tests go through a table opened on a written
 * file, where the open fills image_ from the first record, and rebuild stored bytes from it with
 * DBFImageToRecord.
 */
#include "table/record_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "table/dbf_table.h"
#include "tests/doubles/dos_call_log.h"
#include "tests/support/table_test_support.h"

namespace agenda::testing {
namespace {

FieldDescriptor Field(char type, uint8_t width, uint8_t decimals = 0) {
  FieldDescriptor field;
  field.Type = type;
  field.Width = width;
  field.Decimals = decimals;
  // The first byte behind the deletion flag. FieldToSlot and SlotToField do not look at Position,
  // as they are handed the address of the field's bytes.
  field.Position = 1;
  return field;
}

// --- One field: stored bytes to slot ------------------------------------------

struct ToSlotCase {
  FieldDescriptor field;
  std::string stored;
  // Text and date slots: the value; logical and numeric: its decimal form.
  std::string text;
  double number;
};

class FieldToSlotTest : public ::testing::TestWithParam<ToSlotCase> {};

TEST_P(FieldToSlotTest, ConvertsStoredBytes) {
  const ToSlotCase& c = GetParam();
  ASSERT_EQ(c.stored.size(), c.field.Width);
  uint8_t slot[kLargestSlot + 8];
  // The filler makes an overrun visible in the byte right behind the slot. The 8 extra bytes of
  // the array keep that byte inside it even for the largest slot of 256.
  std::memset(slot, 0xEE, sizeof slot);
  FieldToSlot(c.field, reinterpret_cast<const uint8_t*>(c.stored.data()), slot, DateSettings());
  switch (KindOf(c.field)) {
    case SlotKind::kText:
    case SlotKind::kDate:
      EXPECT_EQ(std::string(reinterpret_cast<char*>(slot + 1), slot[0]), c.text) << c.stored;
      break;
    case SlotKind::kLogical:
      EXPECT_EQ(slot[0], static_cast<uint8_t>(c.number)) << c.stored;
      break;
    case SlotKind::kNumber:
      EXPECT_EQ(Real48::FromBytes(slot).ToDouble(), c.number) << c.stored;
      break;
  }
  // Nothing is written past the slot.
  EXPECT_EQ(slot[SlotSize(c.field)], 0xEE);
}

// M and the unknown X take the text path, so their blanks stay in the value. A number may have
// blanks before it but not behind: "12.5    " gives 0, as do a comma and an empty field, while "
// 1E2" gives 100. Dates show two year digits, so 19291231 loses its century.
INSTANTIATE_TEST_SUITE_P(
    Conversions, FieldToSlotTest,
    ::testing::Values(ToSlotCase{Field('C', 10), "**********", "**********", 0},
                      ToSlotCase{Field('C', 12), "**********  ", "**********  ", 0},
                      ToSlotCase{Field('C', 10), "*****     ", "*****     ", 0},
                      ToSlotCase{Field('C', 4), "a\x01\xff ", "a\x01\xff ", 0},
                      ToSlotCase{Field('M', 10), "        12", "        12", 0},
                      ToSlotCase{Field('X', 3), "xyz", "xyz", 0},
                      ToSlotCase{Field('D', 8), "19951231", "12/31/95", 0},
                      ToSlotCase{Field('D', 8), "20050607", "06/07/05", 0},
                      ToSlotCase{Field('D', 8), "        ", "  /  /  ", 0},
                      ToSlotCase{Field('D', 8), "19291231", "12/31/29", 0},
                      ToSlotCase{Field('N', 8, 2), "   12.50", "", 12.5},
                      ToSlotCase{Field('N', 8, 2), "  -12.50", "", -12.5},
                      ToSlotCase{Field('N', 8, 2), "        ", "", 0},
                      ToSlotCase{Field('N', 8, 2), "12.5    ", "", 0},
                      ToSlotCase{Field('N', 8, 2), "     1,5", "", 0},
                      ToSlotCase{Field('N', 4, 0), " 1E2", "", 100},
                      ToSlotCase{Field('L', 1), "T", "", 1}, ToSlotCase{Field('L', 1), "t", "", 1},
                      ToSlotCase{Field('L', 1), "Y", "", 1}, ToSlotCase{Field('L', 1), "y", "", 1},
                      ToSlotCase{Field('L', 1), "F", "", 0}, ToSlotCase{Field('L', 1), "f", "", 0},
                      ToSlotCase{Field('L', 1), "N", "", 0}, ToSlotCase{Field('L', 1), "n", "", 0},
                      // Any other character reads as false.
                      ToSlotCase{Field('L', 1), "?", "", 0}, ToSlotCase{Field('L', 1), " ", "", 0},
                      ToSlotCase{Field('L', 1), std::string(1, '\0'), "", 0}));

// A text field goes into its slot in a few fixed-size moves instead of one
// memcpy: for every width both give the same slot, and nothing past it.
TEST(TextSlotTest, EveryWidthGivesWhatOneMemcpyGives) {
  for (int width = 1; width <= 255; ++width) {
    std::string stored(static_cast<size_t>(width), ' ');
    // The pattern runs from ! to z and repeats after 90 characters, so bytes moved to a wrong
    // place nearby show up as different ones.
    for (int i = 0; i < width; ++i)
      stored[static_cast<size_t>(i)] = static_cast<char>('!' + i % 90);
    uint8_t slot[1 + 255 + 16];
    std::memset(slot, 0xEE, sizeof slot);
    uint8_t plain[sizeof slot];
    std::memset(plain, 0xEE, sizeof plain);
    plain[0] = static_cast<uint8_t>(width);
    std::memcpy(plain + 1, stored.data(), stored.size());
    FieldToSlot(Field('C', static_cast<uint8_t>(width)),
                reinterpret_cast<const uint8_t*>(stored.data()), slot, DateSettings());
    // All 272 bytes are compared, 1 + 255 + 16: the length, the text and the filler behind it,
    // which is still 16 bytes at width 255.
    ASSERT_EQ(std::memcmp(slot, plain, sizeof slot), 0) << "width " << width;
  }
}

// --- One field: slot to stored bytes ------------------------------------------

struct ToFieldCase {
  FieldDescriptor field;
  std::string text;  // text and date slots
  double number;     // logical and numeric slots
  std::string stored;
};

class SlotToFieldTest : public ::testing::TestWithParam<ToFieldCase> {};

TEST_P(SlotToFieldTest, FormatsTheSlot) {
  const ToFieldCase& c = GetParam();
  uint8_t slot[kLargestSlot] = {};
  switch (KindOf(c.field)) {
    case SlotKind::kText:
    case SlotKind::kDate:
      slot[0] = static_cast<uint8_t>(c.text.size());
      std::memcpy(slot + 1, c.text.data(), c.text.size());
      break;
    case SlotKind::kLogical:
      slot[0] = static_cast<uint8_t>(c.number);
      break;
    case SlotKind::kNumber: {
      Real48 value;
      ASSERT_TRUE(Real48::FromDouble(c.number, &value));
      value.ToBytes(slot);
      break;
    }
  }
  // The # bytes show two things: those inside the field must all be replaced, by the value or by
  // blanks, and the two behind it must stay.
  std::string stored(c.field.Width + 2u, '#');
  SlotToField(c.field, slot, reinterpret_cast<uint8_t*>(stored.data()), DateSettings());
  EXPECT_EQ(stored, c.stored + "##") << c.text << " " << c.number;
}

// Some values change on the way out. A blank date is stored as eight zeros, a two-digit year 29
// becomes 2029, 12.5 without decimals rounds to 13, and a nonzero logical byte such as 7 gives T.
INSTANTIATE_TEST_SUITE_P(Conversions, SlotToFieldTest,
                         ::testing::Values(ToFieldCase{Field('C', 10), "abc", 0, "abc       "},
                                           ToFieldCase{Field('C', 3), std::string(200, 'z'), 0,
                                                       "zzz"},  // cut to the width
                                           ToFieldCase{Field('X', 3), "q", 0, "q  "},
                                           ToFieldCase{Field('D', 8), "12/31/95", 0, "19951231"},
                                           ToFieldCase{Field('D', 8), "12/31/29", 0, "20291231"},
                                           ToFieldCase{Field('D', 8), "  /  /  ", 0, "00000000"},
                                           ToFieldCase{Field('N', 8, 2), "", 12.5, "   12.50"},
                                           ToFieldCase{Field('N', 8, 2), "", -12.5, "  -12.50"},
                                           ToFieldCase{Field('N', 5, 0), "", 12.5, "   13"},
                                           ToFieldCase{Field('N', 4, 0), "", 123456,
                                                       "1234"},  // too wide: the first 4
                                           ToFieldCase{Field('L', 1), "", 1, "T"},
                                           ToFieldCase{Field('L', 1), "", 7, "T"},
                                           ToFieldCase{Field('L', 1), "", 0, "F"}));

TEST(SlotsEqualTest, ComparesValuesNotSpareBytes) {
  const FieldDescriptor text = Field('C', 4);
  // The length byte decides how much counts: a and b both read "ab", while c reads "abx" from the
  // same characters as a.
  const uint8_t a[] = {2, 'a', 'b', 'x', 'y'};
  const uint8_t b[] = {2, 'a', 'b', 'q', 'r'};
  const uint8_t c[] = {3, 'a', 'b', 'x', 'y'};
  EXPECT_TRUE(SlotsEqual(text, a, b));
  EXPECT_FALSE(SlotsEqual(text, a, c));
  const FieldDescriptor logical = Field('L', 1);
  const uint8_t t1[] = {1}, t2[] = {2}, f[] = {0};
  EXPECT_TRUE(SlotsEqual(logical, t1, t2));
  EXPECT_FALSE(SlotsEqual(logical, t1, f));
  const FieldDescriptor number = Field('N', 8, 2);
  const uint8_t zero1[6] = {0, 0, 0, 0, 0, 0};
  // A first byte of 0 means the value 0, so the other five bytes are ignored when both slots have
  // it. The 129 in one makes SlotsEqual compare all six bytes instead.
  const uint8_t zero2[6] = {0, 9, 9, 9, 9, 0x80};
  const uint8_t one[6] = {129, 0, 0, 0, 0, 0};
  EXPECT_TRUE(SlotsEqual(number, zero1, zero2));
  EXPECT_FALSE(SlotsEqual(number, zero1, one));
}

// --- The whole record ---------------------------------------------------------------

TEST_F(TableTest, RecordToImageFillsEverySlot) {
  // 38 bytes: the first * is the deletion flag, then come 10 of text with a * of its own at the
  // end, 8 of date, 8 of number, 1 logical and 10 of the last text.
  Write(TableBuilder(AgendaFields()).RawRecord("*****     *19951231   12.50y        12"));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(image_[0], 1);
  EXPECT_EQ(SlotText(*table_, 0), "****     *");
  EXPECT_EQ(SlotText(*table_, 1), "12/31/95");
  EXPECT_EQ(SlotNumber(*table_, 2), 12.5);
  EXPECT_EQ(*SlotOf(*table_, 3), 1);
  EXPECT_EQ(SlotText(*table_, 4), "        12");
  EXPECT_EQ(Bytes(table_->SavedRecord().data(), 38), Bytes(table_->RecordBuffer().data(), 38));
}

struct FlagCase {
  char flag;
  uint8_t image;
};

class FlagTest : public TableTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagTest, OnlyAStarMeansDeleted) {
  Write(TableBuilder(AgendaFields()).Record({"x"}, GetParam().flag));
  Open();
  ASSERT_EQ(table_->ErrorCode(), 0);
  EXPECT_EQ(image_[0], GetParam().image);
}

// Neither X nor a zero byte counts as deleted; FlagToImage tests for the star alone and gives 1 or
// 0, not the stored byte.
INSTANTIATE_TEST_SUITE_P(Flags, FlagTest,
                         ::testing::Values(FlagCase{'*', 1}, FlagCase{' ', 0}, FlagCase{'X', 0},
                                           FlagCase{'\0', 0}));

TEST_F(TableTest, ImageToRecordIsTheFullRebuild) {
  Write(TableBuilder(AgendaFields()).Record({"x"}));
  Open();
  // DBFImageToRecord blanks the whole record before it writes the fields, so none of the # may be
  // left, not even in the last field, which holds no text.
  std::vector<uint8_t> record(38, '#');
  SetSlotText(*table_, 0, "abc");
  SetSlotText(*table_, 1, "06/07/05");
  SetSlotNumber(*table_, 2, -3.25);
  *MutableSlotOf(*table_, 3) = 0;
  image_[0] = 1;
  table_->DBFImageToRecord(image_, record.data());
  EXPECT_EQ(Bytes(record.data(), 38), "*abc       20050607   -3.25F          ");
  // Either pointer missing: nothing at all.
  std::vector<uint8_t> untouched(38, '#');
  // The missing image is noticed before the record is blanked, so the # stay.
  table_->DBFImageToRecord(nullptr, untouched.data());
  table_->DBFRecordToImage(untouched.data(), nullptr);
  EXPECT_EQ(Bytes(untouched.data(), 38), std::string(38, '#'));
}

TEST_F(TableTest, CanonicalRecordsComeBackByteForByte) {
  // Byte for byte holds for values already in the form SlotToField writes: the number
  // right-aligned with two decimals, the logical an upper-case F, the date in a year that two
  // digits can give back. A stored y would come back as T.
  const std::string stored = " some text 19951231   12.50F0000000012";
  Write(TableBuilder(AgendaFields()).RawRecord(stored));
  Open();
  std::vector<uint8_t> record(38);
  table_->DBFImageToRecord(image_, record.data());
  EXPECT_EQ(Bytes(record.data(), 38), stored);
}

}  // namespace
}  // namespace agenda::testing
