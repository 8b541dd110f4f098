#ifndef AGENDA_PURGE_COMMAND_LINE_H_
#define AGENDA_PURGE_COMMAND_LINE_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agenda {

inline constexpr std::string_view kProgramName = "agenda-purge";

// The environment variable that bounds the run's waiting when the command
// line does not (--wait-limit=SECONDS wins over it).
inline constexpr char kWaitLimitVariable[] = "AGENDA_PURGE_WAIT_LIMIT";

// The version of the build, e.g. "1.0.0".
std::string_view ProgramVersion();

// The first line of every run: name (program's), version, two blanks, the
// rights notice.
std::string BannerLine(std::string_view program = kProgramName);

// What the command line asks for. Only a command line without arguments, or
// with no more than the options of a run, runs the purge; a user who
// mistypes an option never gets a purge instead.
enum class CommandAction {
  kRun,         // no argument, or only --wait-limit
  kPreview,     // "--dry-run" or "-n", once, with or without --wait-limit
  kHelp,        // exactly "--help" or "-h" (on Windows also "/?"), alone
  kVersion,     // exactly "--version", alone
  kUsageError,  // anything else
};

// A command line as read.
struct CommandLine {
  CommandAction action = CommandAction::kRun;
  // How long the run's waits at what other programs hold may last in all
  // before it leaves each further one held (--wait-limit=SECONDS, else the
  // environment variable); none: as long as the other program holds it.
  std::optional<std::chrono::seconds> wait_limit;
  // For kUsageError: what was wrong, as UsageErrorText says it.
  std::string problem;
  // The arguments that are not options, in their order, for a command that
  // takes them (ParseCommandLine's takes_operands).
  std::vector<std::string> operands;
};

// Reads argv[1..argc-1]; argv[0] is the program's name and is not looked at.
// Options may come in any order, each at most once; "--" ends them, and
// whatever follows it is an argument, which the command takes none of.
// wait_limit_variable is the text of kWaitLimitVariable (null when it is not
// set); looked at only for a run or a preview without --wait-limit, where a
// text that is not a number of seconds is a usage error too. takes_operands:
// an argument that does not begin with "-", and every one after "--", is an
// operand instead of a usage error.
CommandLine ParseCommandLine(int argc, const char* const* argv,
                             const char* wait_limit_variable = nullptr,
                             bool takes_operands = false);

// What --help and --version print on standard output.
std::string HelpText();
std::string VersionText(std::string_view program = kProgramName);

// What a usage error prints on standard error: what was wrong, then the usage
// line (program's name and usage, for a program other than this one).
std::string UsageErrorText(const CommandLine& command);
std::string UsageErrorText(const CommandLine& command, std::string_view program,
                           std::string_view usage);

// arg quoted as a usage error quotes it: escaped, in single quotes.
std::string QuotedArgument(std::string_view arg);

// An argument as Windows keeps it (UTF-16) in UTF-8, as Linux hands it to a
// program, so that both show it alike. A surrogate without its pair (no
// character, but Windows lets a name hold one) becomes the three bytes that
// would encode it, which no UTF-8 decoder takes: EscapedForTerminal shows
// them as escapes.
std::string ArgumentFromUtf16(std::u16string_view wide);

// text as a usage error shows it: printable characters (UTF-8 included) as
// they are; control characters, other bytes that are not valid UTF-8, and
// the invisible format characters that reorder or hide text as escapes
// (\e, \n, \x7f, \u202e), so that an argument can neither act on the
// terminal nor hide what it is. A backslash shows as two.
std::string EscapedForTerminal(std::string_view text);

}  // namespace agenda

#endif  // AGENDA_PURGE_COMMAND_LINE_H_
