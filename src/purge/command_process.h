#ifndef AGENDA_PURGE_COMMAND_PROCESS_H_
#define AGENDA_PURGE_COMMAND_PROCESS_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/native_dos_services.h"
#include "platform/program_heap.h"
#include "platform/standard_descriptors.h"
#include "purge/command_line.h"
#include "purge/lock_wait_notice.h"
#include "purge/purge_run.h"
#include "purge/walk_progress.h"
#include "screen/line_output.h"
#include "screen/terminal_console.h"
#include "screen/terminal_message_box.h"
#include "screen/terminal_status_line.h"

namespace agenda {

// The process around a run, the same for every program on the agenda table
// (agenda-purge, agenda-recall): what main makes ready before the first
// file, the parts of the run, and the exit code once lines were lost.

// What a command line that asks for no run prints, each made only when
// asked for.
struct CommandTexts {
  std::string (*help)();
  std::string (*version)();
  std::string (*usage_error)(const CommandLine& line);
};

// One program on the agenda table, as its main hands it to
// RunCommandProgram.
struct CommandProgram {
  // The program's name, which starts the lines of the process around a run
  // (a lost line, a stream into the table, a long wait in the log).
  std::string_view name = kProgramName;
  CommandTexts texts;
  // Reads argv[1..argc-1] (with the text of kWaitLimitVariable, null when
  // it is not set) into the program's own state, and answers the line as
  // read, which must stay valid until run returns.
  std::function<const CommandLine&(int argc, const char* const* argv,
                                   const char* wait_limit_variable)>
      parse;
  // The run (kRun) or the preview (kPreview) in env; the exit code.
  std::function<int(PurgeEnvironment& env, CommandAction action)> run;
  // Whether the walk's progress line is wanted on a terminal.
  bool progress = false;
};

// The whole process of program, as its main: PrepareProcess, the command
// line (and, asking for no run, AnswerWithoutRun), then the run in a
// RunProcess and its Finish. The exit code.
int RunCommandProgram(int argc, const char* const* argv, const CommandProgram& program);

#ifdef _WIN32
// The same, from wmain's arguments: Windows keeps the command line in
// UTF-16, where main's would come in the ANSI code page ("cafe" with an
// accent shown as "caf\xe9", a character outside it as "?"). Each argument
// is taken into UTF-8, as Linux hands it over.
int RunCommandProgram(int argc, wchar_t** wide_argv, const CommandProgram& program);
#endif

// Before any file is opened: the standard descriptors (a table must never
// land on one, where the program's own lines would be written over it),
// SIGPIPE and SIGXFSZ ignored, the out-of-memory line; then, before the
// first line, the refusal of a standard output or error that leads into the
// agenda table or its memo file (RefuseOutputIntoTable). False when the
// program must end with kExitFailure. dos has opened nothing yet.
bool PrepareProcess(DosServices& dos, ClosedStandardDescriptors* closed, std::string_view program);

// For --help, --version and a usage error: prints the text on its stream
// (PrintOption, PrintUsageError) and answers the exit code. Nothing for a
// run or a preview.
std::optional<int> AnswerWithoutRun(const CommandLine& line, const CommandTexts& texts,
                                    const ClosedStandardDescriptors& closed,
                                    std::string_view program);

// Prints an option's text (--help, --version) on standard output; the exit
// code, after saying on standard error why the text did not arrive where it
// did not.
int PrintOption(const std::string& text, bool output_closed, std::string_view program);

// Prints a usage error's text on standard error (said on standard output
// where it did not arrive); kExitUsage.
int PrintUsageError(const std::string& text, bool error_closed, std::string_view program);

// The parts of one run, made in this order: the Ctrl-C and run-time error
// policies, the heap, the console, the lines on standard error, the box,
// the wait limit on dos, and for someone watching a terminal the status
// line with the wait notice (and, with progress, the walk's progress line),
// or else the long wait's line in the log. Borrows dos, which must outlive
// it.
class RunProcess {
 public:
  RunProcess(NativeDosServices& dos, std::optional<std::chrono::seconds> wait_limit, bool progress,
             std::string_view program);
  RunProcess(const RunProcess&) = delete;
  RunProcess& operator=(const RunProcess&) = delete;

  PurgeEnvironment& env() { return env_; }

  // The exit code of a run that answered status: a line that did not
  // arrive (a full disk, a closed pipe, a closed standard stream) makes it
  // a failure, and the other stream says why; what the run did stays.
  int Finish(int status, const ClosedStandardDescriptors& closed);

 private:
  // Installs the policies before any other part exists.
  struct Policies {
    Policies();
  };

  NativeDosServices& dos_;
  std::string_view program_;
  Policies policies_;
  ProgramHeap heap_;
  TerminalConsole console_;
  // Every line of the run on standard error (a report, the long wait's
  // line) goes through here, so that one lost is known at the end.
  LineOutput error_lines_;
  TerminalMessageBox box_;
  PurgeEnvironment env_;
  SteadyClock clock_;
  std::unique_ptr<TerminalStatusLine> status_line_;
  std::unique_ptr<LockWaitNotice> wait_notice_;
  std::unique_ptr<WalkProgress> progress_;
  std::unique_ptr<LongWaitLog> wait_log_;
};

}  // namespace agenda

#endif  // AGENDA_PURGE_COMMAND_PROCESS_H_
