// agenda-purge: marks the agenda entries flagged "**********" as deleted.
// Only this file creates the real platform parts; the run itself is
// RunPurge, which tests drive with doubles.

#include <cstdio>
#include <string>

#include "platform/break.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/message_box.h"
#include "platform/native_dos_services.h"
#include "purge/command_line.h"
#include "purge/exit_status.h"
#include "purge/purge_run.h"

namespace {

// Prints text on out; false when it did not reach it (a closed or full output).
bool Print(std::FILE* out, const std::string& text) {
  bool written = std::fputs(text.c_str(), out) >= 0;
  return std::fflush(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments first: neither an option nor a usage error touches any file.
  switch (agenda::ParseCommandLine(argc, argv)) {
    case agenda::CommandAction::kHelp:
      return Print(stdout, agenda::HelpText()) ? agenda::kExitSuccess : agenda::kExitFailure;
    case agenda::CommandAction::kVersion:
      return Print(stdout, agenda::VersionText()) ? agenda::kExitSuccess : agenda::kExitFailure;
    case agenda::CommandAction::kUsageError:
      Print(stderr, agenda::UsageErrorText(argc, argv));
      return agenda::kExitUsage;
    case agenda::CommandAction::kRun:
      break;
  }

  agenda::InstallBreakHandler();
  agenda::NativeDosServices dos;
  agenda::ProgramHeap heap;
  agenda::TerminalConsole console;
  agenda::TerminalMessageBox box;
  agenda::PurgeEnvironment env{dos, heap, console, box};
  int status = agenda::RunPurge(env);
  std::fflush(stdout);
  return status;
}
