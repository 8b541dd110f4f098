// agenda-purge: marks the agenda entries flagged "**********" as deleted.
// Only this file creates the real platform parts; the run itself is
// RunPurge, which tests drive with doubles.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/break_policy.h"
#include "platform/native_dos_services.h"
#include "platform/out_of_memory.h"
#include "platform/program_heap.h"
#include "platform/standard_descriptors.h"
#include "purge/command_line.h"
#include "purge/exit_status.h"
#include "purge/lock_wait_notice.h"
#include "purge/lost_output.h"
#include "purge/purge_run.h"
#include "purge/runtime_error_stop.h"
#include "purge/table_identity.h"
#include "purge/walk_progress.h"
#include "screen/break.h"
#include "screen/line_output.h"
#include "screen/terminal_console.h"
#include "screen/terminal_message_box.h"
#include "screen/terminal_status_line.h"
#include "table/lock_place_check.h"

namespace {

// Prints text on out; false when it did not reach it (a closed or full output).
bool Print(std::FILE* out, const std::string& text) {
  bool written = std::fputs(text.c_str(), out) >= 0;
  return std::fflush(out) == 0 && written;
}

// Prints an option's text on standard output; the exit code, after saying on
// standard error why the text did not arrive where it did not.
int PrintOption(const std::string& text, bool output_closed) {
  if (Print(stdout, text) && !output_closed) return agenda::kExitSuccess;
  Print(stderr, agenda::LostOutputText(agenda::StandardStream::kOutput, output_closed, errno));
  return agenda::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a table must never land on a standard
  // descriptor, where the program's own lines would be written over it.
  agenda::ClosedStandardDescriptors closed;
  if (!agenda::OpenClosedStandardDescriptors(&closed)) return agenda::kExitFailure;
#ifdef SIGPIPE
  // Output that cannot arrive is a failed write, not the end of the run.
  // (Windows has no such signal: a broken pipe is a failed write there.)
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  // Nor is a file size limit (ulimit -f): a write it refuses fails with
  // EFBIG, a table write as a full disk (101), a line as a lost line.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  agenda::InstallOutOfMemoryHandler(agenda::kNotEnoughMemory, agenda::kExitFailure);
  agenda::NativeDosServices dos;
  // Before the first line: none may land in the table or its memo file.
  if (agenda::RefuseOutputIntoTable(dos, agenda::kAgendaTableFile, agenda::kAgendaMemoFile)) {
    return agenda::kExitFailure;
  }

  // Arguments first: neither an option nor a usage error touches any file.
  const agenda::CommandLine command =
      agenda::ParseCommandLine(argc, argv, std::getenv(agenda::kWaitLimitVariable));
  const agenda::CommandAction action = command.action;
  switch (action) {
    case agenda::CommandAction::kHelp:
      return PrintOption(agenda::HelpText(), closed.output);
    case agenda::CommandAction::kVersion:
      return PrintOption(agenda::VersionText(), closed.output);
    case agenda::CommandAction::kUsageError:
      // Said on standard output where it did not arrive; a usage error all
      // the same.
      if (!Print(stderr, agenda::UsageErrorText(command)) || closed.error) {
        Print(stdout, agenda::LostOutputText(agenda::StandardStream::kError, closed.error, errno));
      }
      return agenda::kExitUsage;
    case agenda::CommandAction::kRun:
    case agenda::CommandAction::kPreview:
      break;
  }

  agenda::InstallBreakHandler();
  // What a Ctrl-C means is this program's policy: "^C" and exit 255 at the
  // next DOS call, or at once during a wait in the kernel (Windows).
  agenda::SetBreakPolicy(
      {&agenda::ActOnPendingBreak, &agenda::EnterBreakableWait, &agenda::LeaveBreakableWait});
  // So is a run-time error stop: its line on standard output, its code as
  // the exit code.
  agenda::SetRuntimeErrorPolicy(&agenda::StopAtRuntimeError);
  agenda::ProgramHeap heap;
  agenda::TerminalConsole console;
  // Every line of the run on standard error (a report, the long wait's line)
  // goes through here, so that one lost is known at the end.
  agenda::LineOutput error_lines(stderr);
  agenda::TerminalMessageBox box(error_lines, &console);
  agenda::PurgeEnvironment env{dos, heap, console, box};
  env.local_locks_allowed = agenda::LocalLocksAllowed(std::getenv(agenda::kLocalLocksVariable));
  // A bound the user set: a record held longer is left, and named at the end.
  if (command.wait_limit.has_value()) dos.SetLockWaitLimit(*command.wait_limit);
  env.wait_limit = command.wait_limit;

  // Someone watching a terminal or a console is told what a long run is
  // doing; a pipe, a log or a dumb terminal sees exactly the lines of a run
  // without.
  std::unique_ptr<agenda::TerminalStatusLine> status_line;
  std::unique_ptr<agenda::LockWaitNotice> wait_notice;
  std::unique_ptr<agenda::WalkProgress> progress;
  agenda::SteadyClock clock;
  if (agenda::TerminalStatusLine::Wanted()) {
    status_line = std::make_unique<agenda::TerminalStatusLine>();
    wait_notice = std::make_unique<agenda::LockWaitNotice>(*status_line);
    dos.SetLockWaitObserver(wait_notice.get(), agenda::kLockWaitNoticeDelay);
    progress = std::make_unique<agenda::WalkProgress>(
        *status_line, clock,
        agenda::ProgressDelayFrom(std::getenv(agenda::kProgressDelayVariable)));
    env.progress = progress.get();
  }
  // Nobody watches: a wait that lasts is told once in the log.
  std::unique_ptr<agenda::LongWaitLog> wait_log;
  if (status_line == nullptr) {
    const std::chrono::milliseconds delay = agenda::DelayFrom(
        std::getenv(agenda::kLongWaitLogDelayVariable), agenda::kLongWaitLogDelay);
    wait_log = std::make_unique<agenda::LongWaitLog>(error_lines, delay);
    dos.SetLockWaitObserver(wait_log.get(), delay);
  }
  int status =
      action == agenda::CommandAction::kPreview ? agenda::RunPreview(env) : agenda::RunPurge(env);
  dos.SetLockWaitObserver(nullptr, agenda::kLockWaitNoticeDelay);
  // A line that did not arrive (a full disk, /dev/full, a closed pipe, a
  // closed standard output or error) makes the run a failure, and the other
  // stream says why; the marks it made stay. Where both lost lines, nothing
  // more can be said: the exit code says it. A closed standard error that
  // nothing was written to lost nothing.
  const bool output_lost = console.WriteFailed() || closed.output;
  const bool error_lost = error_lines.WriteFailed() || (closed.error && error_lines.WroteAny());
  if (output_lost) {
    Print(stderr, agenda::LostOutputText(agenda::StandardStream::kOutput, closed.output,
                                         console.WriteError()));
  } else if (error_lost) {
    Print(stdout, agenda::LostOutputText(agenda::StandardStream::kError, closed.error,
                                         error_lines.WriteError()));
  }
  if ((output_lost || error_lost) && status == agenda::kExitSuccess) {
    status = agenda::kExitFailure;
  }
  return status;
}
