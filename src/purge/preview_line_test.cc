/*
 * Checks PreviewLine and DecimalWidth against tables of cases. Layout turns field widths into
 * descriptors, each case pairs them with raw record bytes, and the formatted text must equal the
 * expected line exactly. A case's record must be as long as its widths say, since PreviewLine
 * reads by descriptor and is given no record length.
 */
#include "purge/preview_line.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace agenda {
namespace {

// A field list laid out as a table file lays it: one after the other from
// byte 1, the flag at byte 0.
std::vector<FieldDescriptor> Layout(const std::vector<uint8_t>& widths) {
  std::vector<FieldDescriptor> fields;
  uint16_t position = 1;
  for (uint8_t width : widths) {
    FieldDescriptor field;
    field.Type = 'C';
    field.Width = width;
    field.Position = position;
    // Widths 10, 40, 40 give positions 1, 11, 51.
    position = static_cast<uint16_t>(position + width);
    fields.push_back(field);
  }
  return fields;
}

TEST(PreviewLineTest, NumberFlagAndFieldsAsFarAsTheyFit) {
  struct Case {
    std::string name;
    int32_t number;
    int width;
    std::vector<uint8_t> fields;
    std::string record;  // flag first
    std::string line;
  };
  const std::string forty(40, 'x');
  // In the case cut at 80 columns, number, blank, flag, blank and 10 mark bytes take 14 columns; a
  // blank and the 40 x's reach 55, the next blank 56, so 24 bytes of the last field fit. With a
  // 65-byte field the line is full at 14 + 1 + 65 = 80, and the third field adds nothing.
  const std::vector<Case> cases = {
      {"live record", 2, 1, {10, 20}, " **********meeting             ", "2   ********** meeting"},
      {"marked already", 7, 3, {10, 5}, "***********call ", "  7 * ********** call"},
      {"number wider than its column", 12345, 2, {10}, " **********", "12345   **********"},
      {"no field", 1, 1, {}, " ", "1"},
      {"cut at 80 columns",
       1,
       1,
       {10, 40, 40},
       " **********" + forty + forty,
       "1   ********** " + forty + " " + std::string(80 - 56, 'x')},
      {"fields beyond 80 columns left out",
       1,
       1,
       {10, 65, 5},
       " **********" + std::string(65, 'y') + "zzzzz",
       "1   ********** " + std::string(65, 'y')},
      {"control and high bytes",
       3,
       1,
       {10, 6},
       " **********\x1b[2J\x84\n",
       "3   ********** ?[2J??"},
      {"odd flag byte", 4, 1, {10}, "\x01**********", "4 ? **********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FieldDescriptor> fields = Layout(c.fields);
    const PreviewLine line(c.number, c.width, reinterpret_cast<const uint8_t*>(c.record.data()),
                           fields.data(), static_cast<int16_t>(fields.size()));
    EXPECT_EQ(line.text(), c.line);
    EXPECT_LE(line.text().size(), kPreviewColumns);
  }
}

TEST(PreviewLineTest, DecimalWidthCountsTheDigits) {
  const std::vector<std::pair<int32_t, int>> cases = {{0, 1},  {1, 1},   {9, 1},          {10, 2},
                                                      {99, 2}, {100, 3}, {2147483647, 10}};
  // 9 and 10, 99 and 100 stand on either side of a new digit.
  for (const auto& [n, width] : cases) EXPECT_EQ(DecimalWidth(n), width) << n;
}

}  // namespace
}  // namespace agenda
