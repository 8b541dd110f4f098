#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/terminal_message_box.h"

namespace agenda {
namespace {

struct WrapCase {
  const char* name;
  std::string line;
  size_t width;
  std::vector<std::string> rows;
};

const WrapCase kWraps[] = {
    {"FitsWhole", "File Not Found", 20, {"File Not Found"}},
    {"ExactWidth", "File Not Found", 14, {"File Not Found"}},
    {"BreaksAtBlank", "File Not Found", 13, {"File Not", "Found"}},
    {"BlankRunsKeptWithinARow", "a   b    c", 10, {"a   b    c"}},
    {"BlankRunDroppedAtBreak", "alpha     beta", 8, {"alpha", "beta"}},
    {"TrailingBlanksDropped", "DBF: agendas ", 40, {"DBF: agendas"}},
    {"LongWordCut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
    {"LongWordAfterShort", "ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
    {"OnlyBlanks", "    ", 10, {}},
    {"Empty", "", 10, {}},
    {"Report",
     "Memory Allocation Error                Error: 514 Process: DBFInitAllocateDBF           "
     "DBF: agendas ",
     60,
     {"Memory Allocation Error                Error: 514",
      "Process: DBFInitAllocateDBF           DBF: agendas"}},
    {"LabelKeepsItsWord",
     "Error: 101 Process: updaterecord2",
     22,
     {"Error: 101", "Process: updaterecord2"}},
    {"LabelKeepsItsWordAcrossBlanks", "x Error:   2", 10, {"x", "Error:   2"}},
    {"LabelsInARowStayTogether", "a Record: Process: x", 18, {"a", "Record: Process: x"}},
    {"LabelAtTheEndStaysAlone", "text Process:", 8, {"text", "Process:"}},
    {"LabelWithItsWordCut",
     "Process: DBFInitAllocateDBF",
     12,
     {"Process: DBF", "InitAllocate", "DBF"}},
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapForBoxCase : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapForBoxCase, BreaksIntoRows) {
  const WrapCase& c = GetParam();
  std::vector<std::string> rows = WrapForBox(c.line, c.width);
  EXPECT_EQ(rows, c.rows);
  for (const std::string& row : rows) EXPECT_LE(row.size(), c.width) << row;
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapForBoxCase, ::testing::ValuesIn(kWraps),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(WrapForBoxTest, KeepsEveryWordInOrder) {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "word" + std::to_string(i) + (i % 3 == 0 ? "   " : " ");
  for (size_t width : {7u, 13u, 40u, 60u}) {
    std::string joined;
    for (const std::string& row : WrapForBox(line, width)) {
      ASSERT_LE(row.size(), width);
      ASSERT_FALSE(row.empty());
      ASSERT_NE(row.front(), ' ');
      ASSERT_NE(row.back(), ' ');
      joined += row + " ";
    }
    std::string expected_words;
    std::string got_words;
    for (char c : line) expected_words += c == ' ' ? "" : std::string(1, c);
    for (char c : joined) got_words += c == ' ' ? "" : std::string(1, c);
    EXPECT_EQ(got_words, expected_words) << width;
  }
}

}  // namespace
}  // namespace agenda
