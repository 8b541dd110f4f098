// agenda-purge: marks the agenda entries flagged "**********" as deleted.
// Only this file and command_process.cc create the real platform parts; the
// run itself is RunPurge, which tests drive with doubles.

#include <cstdlib>

#include "platform/native_dos_services.h"
#include "platform/standard_descriptors.h"
#include "purge/command_line.h"
#include "purge/command_process.h"
#include "purge/exit_status.h"
#include "purge/purge_run.h"

int main(int argc, char** argv) {
  agenda::ClosedStandardDescriptors closed;
  if (!agenda::PrepareProcess(&closed)) return agenda::kExitFailure;
  agenda::NativeDosServices dos;
  // Before the first line: none may land in the table or its memo file.
  if (agenda::OutputGoesIntoTable(dos)) return agenda::kExitFailure;

  // Arguments first: neither an option nor a usage error touches any file.
  const agenda::CommandLine command =
      agenda::ParseCommandLine(argc, argv, std::getenv(agenda::kWaitLimitVariable));
  switch (command.action) {
    case agenda::CommandAction::kHelp:
      return agenda::PrintOption(agenda::HelpText(), closed.output);
    case agenda::CommandAction::kVersion:
      return agenda::PrintOption(agenda::VersionText(), closed.output);
    case agenda::CommandAction::kUsageError:
      return agenda::PrintUsageError(agenda::UsageErrorText(command), closed.error);
    case agenda::CommandAction::kRun:
    case agenda::CommandAction::kPreview:
      break;
  }

  agenda::RunProcess process(dos, command.wait_limit, /*progress=*/true);
  const int status = command.action == agenda::CommandAction::kPreview
                         ? agenda::RunPreview(process.env())
                         : agenda::RunPurge(process.env());
  return process.Finish(status, closed);
}
