/*
 * Checks the text helpers one by one on small inputs picked at their edges: the sign bit, a
 * missing terminator, zeros inside text, bytes above 127 and text too long for the result.
 */
#include "util/text.h"

#include <climits>
#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace agenda {
namespace {

TEST(BytesToLongTest, LittleEndianTwosComplement) {
  struct Case {
    uint8_t bytes[4];
    int32_t value;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},         {{0x00, 0x00, 0x00, 0x80}, INT32_MIN},
      {{0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX},  {{0x01, 0x00, 0x00, 0x00}, 1},
      {{0x78, 0x56, 0x34, 0x12}, 0x12345678}, {{0x00, 0x00, 0x00, 0x00}, 0},
      {{0x00, 0x01, 0x00, 0x00}, 256},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesToLong(c.bytes), c.value);
}

TEST(ZeroTermLengthTest, CountsUpToTheFirstZero) {
  const uint8_t empty[] = {0, 'A'};
  EXPECT_EQ(ZeroTermLength(empty), 0);
  // A field name of 11 bytes with no zero: the count runs on into what follows.
  const uint8_t name[] = {'D', 'E', 'S', 'C', 'R', 'I', 'P', 'T', 'I', 'O', 'N', 'C', 0, 'X'};
  // Eleven letters of the name plus the C after them make 12; the X behind the zero is not
  // counted.
  EXPECT_EQ(ZeroTermLength(name), 12);
  const uint8_t short_name[] = {'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ZeroTermLength(short_name), 4);
}

TEST(TrimRightTest, RemovesTrailingBlanksAndZeros) {
  struct Case {
    // Held as std::string so that a case can give its length: built from a bare literal, the text
    // would end at its first zero.
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"AB  ", "AB"},
      {"A B", "A B"},
      {std::string("AB\0 ", 4), "AB"},
      {std::string(" \0 \0", 4), ""},
      {std::string("A\0B ", 4), std::string("A\0B", 3)},
      {"  AB", "  AB"},
      {"AB\t", "AB\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimRight(c.text), c.trimmed) << c.text;
}

TEST(UpperCaseTest, TurnsOnlyAsciiLettersUp) {
  EXPECT_EQ(UpperCase("agendas"), "AGENDAS");
  EXPECT_EQ(UpperCase("AgEnDaS.dbf"), "AGENDAS.DBF");
  EXPECT_EQ(UpperCase("c:\\data\\x_1 {}"), "C:\\DATA\\X_1 {}");
  // As a signed char 0xE9 is negative, below 'a'; as an unsigned one it is above 'z'.
  EXPECT_EQ(UpperCase("\xE9t\xE9"), "\xE9T\xE9");  // bytes above 127 stay
  EXPECT_EQ(UpperCase(""), "");
  // Of 300 characters the ShortString keeps 255.
  EXPECT_EQ(UpperCase(std::string(300, 'a')).view(), std::string(255, 'A'));
}

}  // namespace
}  // namespace agenda
