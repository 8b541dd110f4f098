/*
 * Checks ErrorText against a separate list of codes and texts, so a letter changed in only one of
 * the lists makes a case fail. Each entry of kCases becomes a test of its own, with the expected
 * text padded by Stored; the entries after the listed codes probe the ranges and the gaps between
 * them. The remaining tests cover 0, the blanks at both ends, the whole 16-bit span, and a view
 * kept across later calls.
 */
#include "errors/error_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace agenda {
namespace {

// The stored form: one blank, the message, blanks up to the 39th character.
std::string Stored(std::string_view message) {
  std::string stored = " ";
  stored += message;
  // The width is written as 39 rather than taken from kErrorTextWidth, so a change of that
  // constant shows up as a failure.
  stored.resize(39, ' ');
  return stored;
}

struct TextCase {
  int16_t code;
  const char* message;
};

// Every code with a message of its own, then codes taken by range.
const TextCase kCases[] = {
    {-1, "Operation Failed"},
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Open Files"},
    {5, "File Access Denied"},
    {6, "Invalid File Handle"},
    {12, "Invalid File Access Code"},
    {15, "Invalid Drive Number"},
    {16, "Cannot Remove Current Directory"},
    {17, "Cannot Rename Across Drives"},
    {100, "Disk Read Error"},
    {101, "Disk Write Error"},
    {102, "File Not Assigned"},
    {103, "File Not Open"},
    {104, "File Not Open For Input"},
    {105, "File Not Open For Output"},
    {106, "Invalid Numeric Format"},
    {150, "Disk Is Write-Protected"},
    {151, "Unknown Unit"},
    {152, "Drive Not Ready"},
    {153, "Unknown Command"},
    {154, "CRC Error In Data"},
    {155, "Bad Drive Request Structure Length"},
    {156, "Disk Seek Error"},
    {157, "Unknown Media Type"},
    {158, "Sector Not Found"},
    {159, "Printer Out Of Paper"},
    {160, "Device Write Fault"},
    {161, "Device Read Fault"},
    {200, "Division By Zero"},
    {201, "Range Check Error"},
    {202, "Stack Overflow Error"},
    {203, "Heap Overflow Error"},
    {204, "Invalid Pointer Operation"},
    {205, "Floating Point Overflow"},
    {206, "Floating Point Underflow"},
    {207, "Invalid Floating Point Operation"},
    {501, "Invalid Operation"},
    {502, "End of File Reached"},
    {503, "Number of Fields Out of Range for DBF"},
    {504, "Invalid Field Name or Type"},
    {505, "Value of ID for Properly Opened File"},
    {506, "DBF File Not properly Opened"},
    {507, "General Error Condition"},
    {508, "File not in .DBF format"},
    {509, "File not in .NDX format"},
    {510, "Key not found or .NDX file empty"},
    {511, "Key not found, but next was located"},
    {512, "At end of index file"},
    {513, "At top of index file"},
    {514, "Memory Allocation Error"},
    {515, "Not Found"},
    {516, "File not in .DBT format or corrupt"},
    {517, "Error with expression in evaluate"},
    {518, "NDX File Not properly Opened"},
    {519, "DBT File Not properly Opened"},
    {520, "Record meeting condition Reached"},
    {521, "Illegal character in field name"},
    {522, "Field type must be MCNL or D"},
    {523, "DField width out of range"},
    {524, "Number of decimal placs out of range"},
    {525, "No match on join field"},
    {526, "Record number out of range"},
    {540, "File/record locked"},
    {541, "File/record locked by self"},
    {542, "Rec locked by self"},
    {543, "DBF locked by self"},
    {544, "NrRecs bytes locked by self"},
    {545, "File/record never locked by self"},
    {546, "File/record not locked"},
    {547, "Illegal locking action"},
    {548, "Maximum number of indexes open"},
    // By range, bounds inclusive; a listed code never falls to its range.
    {1, "DOS Error"},
    {18, "DOS Error"},
    {33, "DOS Error"},
    {99, "DOS Error"},
    {107, "I/O Error"},
    {149, "I/O Error"},
    {162, "Critical Error"},
    {199, "Critical Error"},
    {208, "Fatal Error"},
    {255, "Fatal Error"},
    // Codes that neither a message nor a range covers.
    {256, "Unknown Error"},
    {500, "Unknown Error"},
    {527, "Unknown Error"},
    {539, "Unknown Error"},
    {549, "Unknown Error"},
    {-2, "Unknown Error"},
    {std::numeric_limits<int16_t>::max(), "Unknown Error"},
    {std::numeric_limits<int16_t>::min(), "Unknown Error"},
};

// GoogleTest finds this through argument-dependent lookup to describe a failing case, so it has to
// stay in the namespace of TextCase.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.code << " " << c.message; }

class ErrorTextCase : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextCase, GivesStoredMessage) {
  // The view is compared with a whole string, so length and padding count as well as letters.
  EXPECT_EQ(ErrorText(GetParam().code), Stored(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(AllCodes, ErrorTextCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           // Widened to int, so that negating -32768 gives 32768. GoogleTest
                           // allows no minus sign in a test name, hence "Minus1" for -1, and needs
                           // each name unique, so a code may stand in kCases only once.
                           int code = info.param.code;
                           return code < 0 ? "Minus" + std::to_string(-code)
                                           : "Code" + std::to_string(code);
                         });

// ComposeReport relies on this: it tests for the empty text before it drops the leading blank.
TEST(ErrorTextTest, ZeroIsEmpty) { EXPECT_TRUE(ErrorText(0).empty()); }

TEST(ErrorTextTest, StoredFormOfMemoryAllocation) {
  // One blank, 23 characters of message and 15 blanks make 39.
  EXPECT_EQ(ErrorText(514), " Memory Allocation Error" + std::string(15, ' '));
}

TEST(ErrorTextTest, LongestMessageHasOneBlankEachSide) {
  // 503 has the longest text, 37 characters, which fills positions 1 to 37 and leaves just 0 and
  // 38 blank.
  std::string_view text = ErrorText(503);
  ASSERT_EQ(text.size(), 39u);
  EXPECT_EQ(text.front(), ' ');
  EXPECT_EQ(text.back(), ' ');
  EXPECT_EQ(text.substr(1, 37), "Number of Fields Out of Range for DBF");
  EXPECT_NE(text[1], ' ');
  EXPECT_NE(text[37], ' ');
}

TEST(ErrorTextTest, EveryCodeButZeroHasThirtyNineCharacters) {
  // The counter is an int because an int16_t could not go past 32767 to end the loop.
  for (int code = std::numeric_limits<int16_t>::min(); code <= std::numeric_limits<int16_t>::max();
       ++code) {
    std::string_view text = ErrorText(static_cast<int16_t>(code));
    if (code == 0) continue;
    ASSERT_EQ(text.size(), 39u) << code;
    ASSERT_EQ(text.front(), ' ') << code;
    // A second blank here would stay in the report, since ComposeReport drops only one.
    ASSERT_NE(text[1], ' ') << code;
  }
}

TEST(ErrorTextTest, TextStaysValidAcrossLookups) {
  // Held across a lookup by message and one that falls to the unknown text; a buffer shared
  // between calls would have been overwritten by then.
  std::string_view first = ErrorText(2);
  ErrorText(514);
  ErrorText(600);
  EXPECT_EQ(first, Stored("File Not Found"));
}

}  // namespace
}  // namespace agenda
