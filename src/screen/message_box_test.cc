/*
 * Checks the arithmetic behind the error box without a terminal: how WrapForBox breaks a report
 * into rows, where LayOutBox puts those rows, the title and the button, and which cells OnButton
 * counts as the button's. The wrap cases run from a table, and a generated text adds what must
 * hold at several widths. The layout tests go from worked positions at the size limits to a sweep
 * over screen sizes. They share only constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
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

// Several widths sit right on a limit: "File Not Found" is 14 characters, so 14 keeps it whole and
// 13 moves "Found" down. A label is measured together with its word: "Error: 101" (10), a blank
// and "Process: updaterecord2" (22) make 33, so the label moves down too and just fills the 22.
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

// GoogleTest finds this by argument-dependent lookup, so it must stay in WrapCase's namespace; a
// failure then shows the case's name instead of the struct's bytes.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapForBoxCase : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapForBoxCase, BreaksIntoRows) {
  const WrapCase& c = GetParam();
  std::vector<std::string> rows = WrapForBox(c.line, c.width);
  EXPECT_EQ(rows, c.rows);
  // Also guards the table itself: an expected row wider than width could still pass the comparison
  // above.
  for (const std::string& row : rows) EXPECT_LE(row.size(), c.width) << row;
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapForBoxCase, ::testing::ValuesIn(kWraps),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                           // Becomes part of the test's name, so each must be unique and hold only
                           // letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(WrapForBoxTest, KeepsEveryWordInOrder) {
  std::string line;
  // Words of five and six characters, one or three blanks apart: at 13 "word10 word11" fills a row
  // exactly, while at 7 each word stands alone.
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
    // Blanks are left out on both sides, since how many a break drops depends on the width.
    for (char c : line) expected_words += c == ' ' ? "" : std::string(1, c);
    for (char c : joined) got_words += c == ' ' ? "" : std::string(1, c);
    EXPECT_EQ(got_words, expected_words) << width;
  }
}

// The report box_demo and the purge show for a failed allocation.
const std::string kReport =
    "Memory Allocation Error                Error: 514 Process: DBFInitAllocateDBF           "
    "DBF: agendas ";

TEST(LayOutBoxTest, NarrowestScreenTakesTheBoxWholeAndOneCellLessTakesNone) {
  // Eleven columns leave the title's seven for text, six lines leave one row.
  std::optional<BoxLayout> box = LayOutBox(kReport, ScreenArea{0, 0, 11, 6});
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->top, 0);
  EXPECT_EQ(box->left, 0);
  EXPECT_EQ(box->width, 11);
  EXPECT_EQ(box->height, 6);
  EXPECT_EQ(box->rows, std::vector<std::string>{"Memory"});
  EXPECT_EQ(box->button_row, 4);
  EXPECT_EQ(box->button_column, 2);
  EXPECT_EQ(box->title_column, 2);

  // Ten columns leave six for text, enough for the button but one short of the title. Five lines
  // leave no row. The empty area gives negative sizes, refused before any is converted to size_t.
  EXPECT_FALSE(LayOutBox(kReport, ScreenArea{0, 0, 10, 6}).has_value());
  EXPECT_FALSE(LayOutBox(kReport, ScreenArea{0, 0, 11, 5}).has_value());
  EXPECT_FALSE(LayOutBox(kReport, ScreenArea{0, 0, 0, 0}).has_value());
}

TEST(LayOutBoxTest, ReportLongerThanTheBoxKeepsItsFirstRowsAndFillsTheHeight) {
  // This leaves ten columns and four rows for text: "Allocation" and "Error: 514" fill the width
  // exactly, and the rows from "Process:" on are dropped.
  std::optional<BoxLayout> box = LayOutBox(kReport, ScreenArea{0, 0, 14, 9});
  ASSERT_TRUE(box.has_value());
  const std::vector<std::string> first_rows = {"Memory", "Allocation", "Error", "Error: 514"};
  EXPECT_EQ(box->rows, first_rows);
  EXPECT_EQ(box->top, 0);
  EXPECT_EQ(box->height, 9);
  EXPECT_EQ(box->button_row, 7);
}

// A Windows console window scrolled down its buffer starts at another row
// and column than 0: the box and its button stand where that window shows.
TEST(LayOutBoxTest, StandsInTheAreaWhereverItStarts) {
  // Two text rows make a box of 7 lines, so top is (24 - 7) / 2 = 8 here and 308 in the moved
  // area.
  std::optional<BoxLayout> at_home = LayOutBox(kReport, ScreenArea{0, 0, 80, 24});
  std::optional<BoxLayout> moved = LayOutBox(kReport, ScreenArea{300, 7, 80, 24});
  ASSERT_TRUE(at_home.has_value() && moved.has_value());
  EXPECT_EQ(moved->rows, at_home->rows);
  EXPECT_EQ(moved->top, at_home->top + 300);
  EXPECT_EQ(moved->text_top, at_home->text_top + 300);
  EXPECT_EQ(moved->button_row, at_home->button_row + 300);
  EXPECT_EQ(moved->left, at_home->left + 7);
  EXPECT_EQ(moved->title_column, at_home->title_column + 7);
  EXPECT_EQ(moved->text_left, at_home->text_left + 7);
  EXPECT_EQ(moved->button_column, at_home->button_column + 7);
  EXPECT_EQ(moved->cursor_column, at_home->cursor_column + 7);
  EXPECT_TRUE(moved->OnButton(moved->button_row, moved->button_column));
  EXPECT_FALSE(moved->OnButton(at_home->button_row, at_home->button_column));
}

// On every screen from nothing to wide and tall: either no box (too small
// for the title's width or one row of text) or one wholly on the screen,
// its text within the blank column inside each border, its title on the
// top border, a blank row above the text, and its button below the text
// with a blank row between, inside the bottom border.
TEST(LayOutBoxTest, EveryPartStandsInsideTheFrameAndTheFrameOnTheScreen) {
  // A report with blanks, one long word that must be cut, a text narrower than the title, and no
  // text, for which LayOutBox adds one empty row.
  for (const std::string& line :
       {kReport, std::string(300, 'x'), std::string("a"), std::string()}) {
    for (int columns = 0; columns <= 90; ++columns) {
      for (int lines = 0; lines <= 30; ++lines) {
        // Top and left differ and are not 0, so swapped rows and columns or a lost offset would
        // show.
        const ScreenArea area = {2, 3, columns, lines};
        std::optional<BoxLayout> box = LayOutBox(line, area);
        ASSERT_EQ(box.has_value(), columns >= 11 && lines >= 6) << columns << "x" << lines;
        if (!box) continue;
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(lines));
        const int bottom = box->top + box->height - 1;
        const int right = box->left + box->width - 1;
        EXPECT_GE(box->top, area.top);
        EXPECT_GE(box->left, area.left);
        EXPECT_LE(bottom, area.top + area.lines - 1);
        EXPECT_LE(right, area.left + area.columns - 1);
        EXPECT_LE(box->width, 64);
        ASSERT_FALSE(box->rows.empty());
        EXPECT_EQ(box->text_top, box->top + 2);
        EXPECT_EQ(box->text_left, box->left + 2);
        for (const std::string& row : box->rows) {
          // The sum is the column after the row's last character, so it may reach the blank column
          // but not the border.
          EXPECT_LE(box->text_left + static_cast<int>(row.size()), right - 1) << row;
        }
        // Measured from the text here and from the bottom border next, which together fix the
        // height: with top 2 and one text row, the text is on row 4, the button on 6 and the
        // border on 7.
        EXPECT_EQ(box->button_row, box->text_top + static_cast<int>(box->rows.size()) + 1);
        EXPECT_EQ(box->button_row, bottom - 1);
        EXPECT_GT(box->button_column, box->left);
        EXPECT_LT(box->button_column + static_cast<int>(kBoxButton.size()), right);
        EXPECT_GT(box->title_column, box->left);
        EXPECT_LT(box->title_column + static_cast<int>(kBoxTitle.size()), right);
        EXPECT_TRUE(box->OnButton(box->button_row, box->cursor_column));
      }
    }
  }
}

TEST(LayOutBoxTest, OnlyTheButtonsCellsAreOnIt) {
  std::optional<BoxLayout> box = LayOutBox(kReport, ScreenArea{0, 0, 80, 24});
  ASSERT_TRUE(box.has_value());
  const int row = box->button_row;
  const int first = box->button_column;
  // The button is six cells wide, so last is first + 5, and the cell at first + 6 is already off
  // it.
  const int last = first + static_cast<int>(kBoxButton.size()) - 1;
  EXPECT_TRUE(box->OnButton(row, first));
  EXPECT_TRUE(box->OnButton(row, last));
  EXPECT_FALSE(box->OnButton(row, first - 1));
  EXPECT_FALSE(box->OnButton(row, last + 1));
  EXPECT_FALSE(box->OnButton(row - 1, first));
  EXPECT_FALSE(box->OnButton(row + 1, first));
}

}  // namespace
}  // namespace agenda
