/*
 * Checks how record arguments become a list, first straight through ParseRecordList, then through
 * the whole command line of agenda-recall. Read turns a list or its refusal into one string, so a
 * table row can state ranges, order and duplicates, or the exact words of the problem. The command
 * line cases compare the action chosen, then the problem or the number of records. The last test
 * looks at the texts shown to the user: the name they start with and the width of the help and
 * usage lines.
 */
#include "recall/record_list.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "purge/command_line.h"
#include "recall/recall_command_line.h"

namespace agenda {
namespace {

// The list as "1-3 5", or "problem: ..." for a refused one.
std::string Read(const std::vector<std::string>& arguments) {
  RecordList list;
  std::string problem;
  if (!ParseRecordList(arguments, &list, &problem)) return "problem: " + problem;
  std::string shown;
  for (const RecordRange& range : list.ranges) {
    if (!shown.empty()) shown += ' ';
    shown += std::to_string(range.first);
    // A range of one record is shown as a plain number, so 7-7 and 7 read alike.
    if (range.last != range.first) shown += "-" + std::to_string(range.last);
  }
  return shown + " (" + std::to_string(list.duplicates) + " duplicates)";
}

TEST(RecordListTest, ReadsNumbersAndRangesInAscendingOrderEachOnce) {
  struct Case {
    std::vector<std::string> arguments;
    std::string list;
  };
  // In 3-6, 4, 5-8 the arguments name 4 + 1 + 4 = 9 records and the merged 3-8 holds 6, hence 3
  // duplicates. 1-2 and 3 merely touch: they join with nothing dropped. 2147483648 still has ten
  // digits and gets the message about the limit, while eleven digits count as no number. The last
  // row expects the escape character spelled out as \e in the problem.
  const Case cases[] = {
      {{"4"}, "4 (0 duplicates)"},
      {{"9", "2", "5"}, "2 5 9 (0 duplicates)"},
      {{"3-5"}, "3-5 (0 duplicates)"},
      {{"7-7"}, "7 (0 duplicates)"},
      {{"4", "4"}, "4 (1 duplicates)"},
      {{"3-6", "4", "5-8"}, "3-8 (3 duplicates)"},
      {{"1-2", "3"}, "1-3 (0 duplicates)"},
      {{"10", "1-3", "12-14"}, "1-3 10 12-14 (0 duplicates)"},
      {{"2147483647", "2147483646-2147483647"}, "2147483646-2147483647 (1 duplicates)"},
      {{"0007"}, "7 (0 duplicates)"},
      {{}, "problem: no record given"},
      {{"0"}, "problem: records count from 1: '0'"},
      {{"0-3"}, "problem: records count from 1: '0-3'"},
      {{"4x"}, "problem: not a record number or a range A-B: '4x'"},
      {{"5-3"}, "problem: a range runs upwards, A-B with A at most B: '5-3'"},
      {{"3-"}, "problem: not a record number or a range A-B: '3-'"},
      {{"1-2-3"}, "problem: not a record number or a range A-B: '1-2-3'"},
      {{"+4"}, "problem: not a record number or a range A-B: '+4'"},
      {{" 4"}, "problem: not a record number or a range A-B: ' 4'"},
      {{"2147483648"}, "problem: a record number is at most 2147483647: '2147483648'"},
      {{"99999999999"}, "problem: not a record number or a range A-B: '99999999999'"},
      {{"4", "\x1b[2J"}, "problem: not a record number or a range A-B: '\\e[2J'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    EXPECT_EQ(Read(c.arguments), c.list) << shown;
  }
}

TEST(RecallCommandLineTest, RecordsAfterTheOptionsAndUsageErrorsForTheRest) {
  struct Case {
    std::vector<const char*> argv;
    CommandAction action;
    // For a usage error the problem's words, otherwise the number of records, not of arguments:
    // 3-5 and 9 make 4. Empty where there is no record count to check.
    std::string problem_or_records;
  };
  // A dash in front makes -3 an unknown option; after "--" the same text is taken as a record
  // argument and refused as a range without a lower end.
  const Case cases[] = {
      {{"agenda-recall", "3"}, CommandAction::kRun, "1"},
      {{"agenda-recall", "-n", "3-5", "9"}, CommandAction::kPreview, "4"},
      {{"agenda-recall", "--wait-limit=5", "--", "2"}, CommandAction::kRun, "1"},
      {{"agenda-recall", "--help"}, CommandAction::kHelp, ""},
      {{"agenda-recall", "--version"}, CommandAction::kVersion, ""},
      {{"agenda-recall"}, CommandAction::kUsageError, "no record given"},
      {{"agenda-recall", "-n"}, CommandAction::kUsageError, "no record given"},
      {{"agenda-recall", "--help", "3"},
       CommandAction::kUsageError,
       "--help takes no other argument"},
      {{"agenda-recall", "-3"}, CommandAction::kUsageError, "unknown argument '-3'"},
      {{"agenda-recall", "4x"},
       CommandAction::kUsageError,
       "not a record number or a range A-B: '4x'"},
      {{"agenda-recall", "--", "-3"},
       CommandAction::kUsageError,
       "not a record number or a range A-B: '-3'"},
  };
  for (const Case& c : cases) {
    const RecallCommand command =
        ParseRecallCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    const std::string shown = c.argv.size() > 1 ? c.argv[1] : "(none)";
    EXPECT_EQ(command.line.action, c.action) << shown;
    if (c.action == CommandAction::kUsageError) {
      EXPECT_EQ(command.line.problem, c.problem_or_records) << shown;
    } else if (!c.problem_or_records.empty()) {
      EXPECT_EQ(std::to_string(command.records.Count()), c.problem_or_records) << shown;
    }
  }
  // The environment's limit, as the purge reads it.
  const char* argv[] = {"agenda-recall", "3"};
  // The third argument stands for the environment's value, in seconds. One that is no number is a
  // usage error even though the arguments themselves are good.
  EXPECT_EQ(ParseRecallCommandLine(2, argv, "7").line.wait_limit, std::chrono::seconds(7));
  EXPECT_EQ(ParseRecallCommandLine(2, argv, "x").line.action, CommandAction::kUsageError);
}

TEST(RecallCommandLineTest, TextsNameTheRecallAndFitIn80Columns) {
  // The 14 characters are the 13 of the name and the blank after it; what follows is left open.
  EXPECT_EQ(BannerLine(kRecallProgramName).substr(0, 14), "agenda-recall ");
  EXPECT_EQ(VersionText(kRecallProgramName).substr(0, 14), "agenda-recall ");
  CommandLine line;
  line.problem = "no record given";
  const std::string usage = RecallUsageErrorText(line);
  // The problem has the first line to itself; the rest of the usage text is only measured below.
  EXPECT_EQ(usage.substr(0, usage.find('\n')), "agenda-recall: no record given");
  for (const std::string& text : {RecallHelpText(), usage}) {
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      // The length leaves out the line break, so a line of exactly 80 characters passes. The walk
      // relies on each text ending with a line break.
      EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace agenda
