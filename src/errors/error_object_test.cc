/*
 * Checks the report line character by character and the way reports reach the box, then the heap
 * charge around the object's life. Each case in kReports feeds two tests: one calls ComposeReport
 * directly, the other goes through ReportError and reads back what RecordingMessageBox collected.
 * The creation tests give BudgetHeap a set number of free bytes to look at both sides of the size
 * limit.
 */
#include "errors/error_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/doubles/budget_heap.h"
#include "tests/doubles/recording_message_box.h"

namespace agenda {
namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

struct ReportCase {
  const char* name;
  int16_t code;
  const char* process;
  const char* table;
  const char* indexes;
  std::string line;
};

// A message of n characters is followed by 38 - n blanks of padding and one separating blank.
// "Memory Allocation Error" has 23, hence 15 + 1 = 16 blanks; the other rows write that last blank
// as part of " Error:".
const ReportCase kReports[] = {
    {"MemoryOnOpen", 514, "DBFInitAllocateDBF", "agendas", "",
     "Memory Allocation Error" + Blanks(16) + "Error: 514 Process: DBFInitAllocateDBF" +
         Blanks(11) + "DBF: agendas "},
    {"OperationFailed", -1, "DBTLock", "agendas", "",
     "Operation Failed" + Blanks(22) + " Error:  -1 Process: DBTLock" + Blanks(11) +
         "DBF: agendas "},
    {"FileNotFound", 2, "DBFInitAllocateDBF", "agendas", "",
     "File Not Found" + Blanks(24) + " Error:   2 Process: DBFInitAllocateDBF" + Blanks(11) +
         "DBF: agendas "},
    {"LongNames", 101, "123456789012345678901234567890", "ABCDEFGHIJ", "",
     "Disk Write Error" + Blanks(22) + " Error: 101 Process: 123456789012345678901234567890" +
         Blanks(11) + "DBF: ABCDEFGHIJ "},
    {"WideCode", -100, "DBFSkip", "agendas", "",
     "Unknown Error" + Blanks(25) + " Error: -100 Process: DBFSkip" + Blanks(11) + "DBF: agendas "},
    {"UncoveredCode", 600, "DBFSkip", "agendas", "",
     "Unknown Error" + Blanks(25) + " Error: 600 Process: DBFSkip" + Blanks(11) + "DBF: agendas "},
    {"WithIndexes", 512, "", "t", "a.ndx b.ndx",
     "At end of index file" + Blanks(18) + " Error: 512 Process: " + Blanks(11) +
         "DBF: t a.ndx b.ndx"},
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportLine : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, ComposedByteForByte) {
  const ReportCase& c = GetParam();
  EXPECT_EQ(ErrorObject::ComposeReport(c.code, c.process, c.table, c.indexes), c.line);
}

TEST_P(ReportLine, ShownOnceInTheBox) {
  const ReportCase& c = GetParam();
  RecordingMessageBox box;
  // A fresh object for each case, as a kind shown earlier by the same object would be held back.
  ErrorObject errors(box);
  errors.ReportError(c.code, c.process, c.table, c.indexes);
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_EQ(box.lines[0], c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportLine, ::testing::ValuesIn(kReports),
                         [](const ::testing::TestParamInfo<ReportCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ErrorObjectTest, LongNamesFitWhole) {
  std::string line =
      ErrorObject::ComposeReport(514, std::string(30, 'p'), std::string(10, 't'), "");
  // Message and separator, then the pieces of the header in order: 116 characters, well below the
  // cut.
  EXPECT_EQ(line.size(), 38u + 1 + 7 + 3 + 1 + 9 + 30 + 11 + 5 + 10 + 1);
  EXPECT_EQ(line.substr(line.size() - 16), "DBF: tttttttttt ");
}

TEST(ErrorObjectTest, LineKeepsAtMost255Characters) {
  // The line takes 90 characters before the indexes, so 165 of these 300 survive.
  std::string indexes(300, 'i');
  std::string line = ErrorObject::ComposeReport(514, "DBFInit", "agendas", indexes);
  ASSERT_EQ(line.size(), 255u);
  std::string whole = "Memory Allocation Error" + Blanks(16) + "Error: 514 Process: DBFInit" +
                      Blanks(11) + "DBF: agendas " + indexes;
  EXPECT_EQ(line, whole.substr(0, 255));
}

TEST(ErrorObjectTest, ErrorStandsInTheSameColumnForEveryCode) {
  for (int code = -600; code <= 600; ++code) {
    if (code == 0) continue;
    std::string line = ErrorObject::ComposeReport(static_cast<int16_t>(code), "P", "T", "");
    // The message fills positions 0 to 37; a code wider than three places, such as -600, stands
    // after "Error:" and cannot move it.
    ASSERT_EQ(line.substr(38, 8), " Error: ") << code;
  }
}

TEST(ErrorObjectTest, CodeZeroShowsNothing) {
  RecordingMessageBox box;
  ErrorObject errors(box);
  errors.ReportError(0, "DBFInit", "agendas", "");
  EXPECT_TRUE(box.lines.empty());
}

TEST(CreateErrorObjectTest, EightBytesFreeIsNotEnough) {
  // The largest block must exceed 8 bytes, so exactly 8 is refused before a charge is made.
  BudgetHeap heap(8);
  RecordingMessageBox box;
  EXPECT_EQ(CreateErrorObject(heap, box), nullptr);
  EXPECT_EQ(heap.InUse(), 0u);
  EXPECT_EQ(heap.MaxAvail(), 8u);
}

TEST(CreateErrorObjectTest, NineBytesFreeCreatesAndCharges) {
  BudgetHeap heap(9);
  RecordingMessageBox box;
  // Declared after heap and box, so it is destroyed first if an assertion leaves the test early;
  // its destructor still uses the heap.
  std::unique_ptr<ErrorObject> errors = CreateErrorObject(heap, box);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(heap.InUse(), 8u);
  EXPECT_EQ(heap.MaxAvail(), 1u);

  errors->ReportError(2, "DBFInitAllocateDBF", "agendas", "");
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_EQ(box.lines[0], ErrorObject::ComposeReport(2, "DBFInitAllocateDBF", "agendas", ""));

  errors.reset();
  EXPECT_EQ(heap.InUse(), 0u);
  EXPECT_EQ(heap.MaxAvail(), 9u);
}

TEST(CreateErrorObjectTest, StartsAgainAfterTheFirstIsGone) {
  BudgetHeap heap(100);
  RecordingMessageBox first_box;
  RecordingMessageBox second_box;
  std::unique_ptr<ErrorObject> errors = CreateErrorObject(heap, first_box);
  ASSERT_NE(errors, nullptr);
  // Gives the first charge back before the second object is made, which then reports to its own
  // box.
  errors.reset();
  errors = CreateErrorObject(heap, second_box);
  ASSERT_NE(errors, nullptr);
  errors->ReportError(514, "DBFInit", "agendas", "");
  EXPECT_TRUE(first_box.lines.empty());
  EXPECT_EQ(second_box.lines.size(), 1u);
  errors.reset();
  EXPECT_EQ(heap.InUse(), 0u);
}

}  // namespace
}  // namespace agenda
