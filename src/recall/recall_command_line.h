#ifndef AGENDA_RECALL_RECALL_COMMAND_LINE_H_
#define AGENDA_RECALL_RECALL_COMMAND_LINE_H_

#include <string>
#include <string_view>

#include "purge/command_line.h"
#include "recall/record_list.h"

namespace agenda {

inline constexpr std::string_view kRecallProgramName = "agenda-recall";

// A recall's command line as read: the options as agenda-purge reads them
// (--dry-run, -n, --wait-limit=SECONDS, --help, --version, --; the same
// AGENDA_PURGE_WAIT_LIMIT), and the records.
struct RecallCommand {
  CommandLine line;
  // For kRun and kPreview: the records to take back, at least one.
  RecordList records;
};

// Reads argv[1..argc-1] (argv[0] is not looked at); wait_limit_variable as
// ParseCommandLine takes it. A record argument that is no record number or
// range, and a run or a preview without a record, are usage errors.
RecallCommand ParseRecallCommandLine(int argc, const char* const* argv,
                                     const char* wait_limit_variable = nullptr);

// What --help prints on standard output, and a usage error on standard
// error.
std::string RecallHelpText();
std::string RecallUsageErrorText(const CommandLine& line);

}  // namespace agenda

#endif  // AGENDA_RECALL_RECALL_COMMAND_LINE_H_
