// agenda-recall: takes the deletion marks of the records named back.
// Only this file and command_process.cc create the real platform parts; the
// run itself is RunRecall, which tests drive with doubles.

#include <cstdlib>

#include "platform/native_dos_services.h"
#include "platform/standard_descriptors.h"
#include "purge/command_line.h"
#include "purge/command_process.h"
#include "purge/exit_status.h"
#include "recall/recall_command_line.h"
#include "recall/recall_run.h"

int main(int argc, char** argv) {
  agenda::ClosedStandardDescriptors closed;
  if (!agenda::PrepareProcess(&closed)) return agenda::kExitFailure;
  agenda::NativeDosServices dos;
  // Before the first line: none may land in the table or its memo file.
  if (agenda::OutputGoesIntoTable(dos)) return agenda::kExitFailure;

  // Arguments first: neither an option nor a usage error touches any file.
  const agenda::RecallCommand command =
      agenda::ParseRecallCommandLine(argc, argv, std::getenv(agenda::kWaitLimitVariable));
  switch (command.line.action) {
    case agenda::CommandAction::kHelp:
      return agenda::PrintOption(agenda::RecallHelpText(), closed.output);
    case agenda::CommandAction::kVersion:
      return agenda::PrintOption(agenda::VersionText(agenda::kRecallProgramName),
                                 closed.output);
    case agenda::CommandAction::kUsageError:
      return agenda::PrintUsageError(agenda::RecallUsageErrorText(command.line), closed.error);
    case agenda::CommandAction::kRun:
    case agenda::CommandAction::kPreview:
      break;
  }

  agenda::RunProcess process(dos, command.line.wait_limit, /*progress=*/false);
  const int status = command.line.action == agenda::CommandAction::kPreview
                         ? agenda::RunRecallPreview(process.env(), command.records)
                         : agenda::RunRecall(process.env(), command.records);
  return process.Finish(status, closed);
}
