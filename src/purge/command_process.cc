#include "purge/command_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "platform/break_policy.h"
#include "platform/out_of_memory.h"
#include "purge/exit_status.h"
#include "purge/lost_output.h"
#include "purge/runtime_error_stop.h"
#include "purge/table_identity.h"
#include "screen/break.h"
#include "screen/journal_stream.h"
#include "screen/stream_text.h"
#include "table/lock_place_check.h"

namespace agenda {
namespace {

// Prints text on out (on a Windows console as its characters); false when
// it did not reach it (a closed or full output).
bool Print(std::FILE* out, const std::string& text) { return WriteStreamText(out, text); }

// Prints an error's text on standard error, each line marked an error where
// standard error is the journal; false when it did not arrive.
bool PrintError(const std::string& text) {
  return Print(stderr, WithPriority(text, LinePriority::kError, StreamIsJournal(stderr)));
}

}  // namespace

bool PrepareProcess(DosServices& dos, ClosedStandardDescriptors* closed, std::string_view program) {
  if (!OpenClosedStandardDescriptors(closed)) return false;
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
  InstallOutOfMemoryHandler(kNotEnoughMemory, kExitFailure);
  return !RefuseOutputIntoTable(dos, kAgendaTableFile, kAgendaMemoFile, program);
}

int PrintOption(const std::string& text, bool output_closed, std::string_view program) {
  if (Print(stdout, text) && !output_closed) return kExitSuccess;
  PrintError(LostOutputText(StandardStream::kOutput, output_closed, errno, program));
  return kExitFailure;
}

int PrintUsageError(const std::string& text, bool error_closed, std::string_view program) {
  // Said on standard output where it did not arrive; a usage error all the
  // same.
  if (!PrintError(text) || error_closed) {
    Print(stdout, LostOutputText(StandardStream::kError, error_closed, errno, program));
  }
  return kExitUsage;
}

std::optional<int> AnswerWithoutRun(const CommandLine& line, const CommandTexts& texts,
                                    const ClosedStandardDescriptors& closed,
                                    std::string_view program) {
  switch (line.action) {
    case CommandAction::kHelp:
      return PrintOption(texts.help(), closed.output, program);
    case CommandAction::kVersion:
      return PrintOption(texts.version(), closed.output, program);
    case CommandAction::kUsageError:
      return PrintUsageError(texts.usage_error(line), closed.error, program);
    case CommandAction::kRun:
    case CommandAction::kPreview:
      break;
  }
  return std::nullopt;
}

int RunCommandProgram(int argc, const char* const* argv, const CommandProgram& program) {
  NativeDosServices dos;
  ClosedStandardDescriptors closed;
  if (!PrepareProcess(dos, &closed, program.name)) return kExitFailure;
  // Arguments first: neither an option nor a usage error touches any file.
  const CommandLine& line = program.parse(argc, argv, std::getenv(kWaitLimitVariable));
  if (const std::optional<int> status =
          AnswerWithoutRun(line, program.texts, closed, program.name)) {
    return *status;
  }
  RunProcess process(dos, line.wait_limit, program.progress, program.name);
  return process.Finish(program.run(process.env(), line.action), closed);
}

RunProcess::Policies::Policies() {
  InstallBreakHandler();
  // What a Ctrl-C means is this program's policy: "^C" and exit 255 at the
  // next DOS call, or at once during a wait in the kernel (Windows).
  SetBreakPolicy({&ActOnPendingBreak, &EnterBreakableWait, &LeaveBreakableWait});
  // So is a run-time error stop: its line on standard output, its code as
  // the exit code.
  SetRuntimeErrorPolicy(&StopAtRuntimeError);
}

RunProcess::RunProcess(NativeDosServices& dos, std::optional<std::chrono::seconds> wait_limit,
                       bool progress, std::string_view program)
    : dos_(dos),
      program_(program),
      // Under systemd, where standard error is the journal, each line
      // carries its priority.
      error_lines_(stderr, StreamIsJournal(stderr)),
      box_(error_lines_, &console_),
      env_{dos, heap_, console_, box_} {
  env_.local_locks_allowed = LocalLocksAllowed(std::getenv(kLocalLocksVariable));
  // A bound the user set: the run's budget for all its waits; once it is
  // spent, a record still held is left, and named at the end.
  if (wait_limit.has_value()) dos_.SetLockWaitLimit(*wait_limit);
  env_.wait_limit = wait_limit;
  // Someone watching a terminal or a console is told what a long run is
  // doing; a pipe, a log or a dumb terminal sees exactly the lines of a run
  // without.
  if (TerminalStatusLine::Wanted()) {
    status_line_ = std::make_unique<TerminalStatusLine>();
    wait_notice_ = std::make_unique<LockWaitNotice>(*status_line_);
    dos_.SetLockWaitObserver(wait_notice_.get(), kLockWaitNoticeDelay);
    if (progress) {
      progress_ = std::make_unique<WalkProgress>(
          *status_line_, clock_, ProgressDelayFrom(std::getenv(kProgressDelayVariable)));
      env_.progress = progress_.get();
    }
    return;
  }
  // Nobody watches: a wait that lasts is told once in the log.
  const std::chrono::milliseconds delay =
      DelayFrom(std::getenv(kLongWaitLogDelayVariable), kLongWaitLogDelay);
  wait_log_ = std::make_unique<LongWaitLog>(error_lines_, delay, program_);
  dos_.SetLockWaitObserver(wait_log_.get(), delay);
}

int RunProcess::Finish(int status, const ClosedStandardDescriptors& closed) {
  dos_.SetLockWaitObserver(nullptr, kLockWaitNoticeDelay);
  // Where both streams lost lines, nothing more can be said: the exit code
  // says it. A closed standard error that nothing was written to lost
  // nothing.
  const bool output_lost = console_.WriteFailed() || closed.output;
  const bool error_lost = error_lines_.WriteFailed() || (closed.error && error_lines_.WroteAny());
  if (output_lost) {
    PrintError(
        LostOutputText(StandardStream::kOutput, closed.output, console_.WriteError(), program_));
  } else if (error_lost) {
    Print(stdout, LostOutputText(StandardStream::kError, closed.error, error_lines_.WriteError(),
                                 program_));
  }
  if ((output_lost || error_lost) && status == kExitSuccess) status = kExitFailure;
  return status;
}

#ifdef _WIN32
int RunCommandProgram(int argc, wchar_t** wide_argv, const CommandProgram& program) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    const wchar_t* wide = wide_argv[i];
    const std::u16string text(wide, wide + std::wcslen(wide));  // wchar_t is 16 bits here
    arguments.push_back(ArgumentFromUtf16(text));
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return RunCommandProgram(argc, argv.data(), program);
}
#endif

}  // namespace agenda
