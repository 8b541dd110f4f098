/*
 * Reads the arguments of agenda-recall and supplies its help and usage error texts, building on
 * the command line code shared with the purge. Parsing takes two steps: ParseCommandLine deals
 * with the options and collects the operands, then ParseRecordList turns those into record ranges.
 * A failure of the second step is written into the same CommandLine the first one filled, so a
 * caller finds either kind of usage error in one place. Help and error text share one usage line.
 */
#include "recall/recall_command_line.h"

#include <utility>

namespace agenda {
namespace {

// Two lines, each within 80 columns.
constexpr std::string_view kRecallUsageLine =
    "Usage: agenda-recall [-n | --dry-run] [--wait-limit=SECONDS] [--] RECORD...\n"
    "       agenda-recall -h | --help | --version";

}  // namespace

// The records are meant for use only when the action is still kRun or kPreview on return. For
// example, "--dry-run 4x" is first read as kPreview, then ends as kUsageError because 4x is no
// record number.
RecallCommand ParseRecallCommandLine(int argc, const char* const* argv,
                                     const char* wait_limit_variable) {
  RecallCommand command;
  command.line = ParseCommandLine(argc, argv, wait_limit_variable, /*takes_operands=*/true);
  const CommandAction action = command.line.action;
  // Help, version and an error already found return before the list is read. Otherwise "--help"
  // alone would become a usage error for naming no record, and a bad option's own problem could be
  // overwritten.
  if (action != CommandAction::kRun && action != CommandAction::kPreview) return command;
  std::string problem;
  if (!ParseRecordList(command.line.operands, &command.records, &problem)) {
    // The action has to change along with the problem: left at kRun or kPreview, the command would
    // go ahead with a list that failed to parse.
    command.line.action = CommandAction::kUsageError;
    command.line.problem = std::move(problem);
  }
  return command;
}

// The text repeats facts settled elsewhere, which have to change together with it: "the first ten"
// is WalkFailures::kKeptEntries, and the quoted count lines are those the run prints.
std::string RecallHelpText() {
  std::string text(kRecallUsageLine);
  // The usage line has no line break at its end, so the first "\n" closes it and the second leaves
  // a blank line.
  text +=
      "\n"
      "\n"
      "Takes deletion marks back: for each RECORD of the agenda table agendas.dbf in\n"
      "the current directory, clears its deletion flag if it is set, under the\n"
      "record's byte-range lock, and writes and commits it at once. Nothing else in\n"
      "the file changes. Other programs may use the table at the same time. A RECORD\n"
      "is a record number (1 for the first) or a range A-B; the records are taken in\n"
      "ascending order, and a record named twice is recalled once. agenda-purge's\n"
      "--dry-run lists the record numbers a purge marks.\n"
      "\n"
      "  -n, --dry-run  list the records a recall would take back, and change\n"
      "                 nothing: the table is opened for reading only, each record\n"
      "                 read under a read lock; the last line gives the number found\n"
      "                 (\"2 records would be recalled; none was changed.\").\n"
      "  --wait-limit=SECONDS\n"
      "                 wait at most SECONDS at a record another program holds;\n"
      "                 then leave that record, name it in the last line\n"
      "                 (\"Not done: ...\") and go on; the exit status is then 1.\n"
      "                 Without it AGENDA_PURGE_WAIT_LIMIT gives the seconds; with\n"
      "                 neither, the recall waits for as long as the other program\n"
      "                 holds on.\n"
      "  -h, --help     print this text and exit\n"
      "  --version      print the version and exit\n"
      "  --             end of the options\n"
      "\n"
      "Each record recalled is listed (number, flag, first fields), then the count\n"
      "(\"2 records recalled.\").\n"
      "\n"
      "Exit status: 0 when every record named was recalled; 1 when one was not (not\n"
      "deleted, out of range, held past the wait limit, or failed: the last line\n"
      "names each record and why, the first ten and how many more), or the table\n"
      "was not found, matches more than one file, lies where its byte-range locks\n"
      "would stay on this machine, would not open, or a line of output could not be\n"
      "written; 2 for an argument the command does not take (a record 0, \"4x\", a\n"
      "range that runs backwards, no record at all) or a wait limit that is not a\n"
      "number of seconds; 255 after Ctrl-C. A preview exits as a recall would.\n";
  return text;
}

// Passes this program's name and usage line to the shared builder, so the message points to
// agenda-recall's syntax and not the purge's.
std::string RecallUsageErrorText(const CommandLine& line) {
  return UsageErrorText(line, kRecallProgramName, kRecallUsageLine);
}

}  // namespace agenda
