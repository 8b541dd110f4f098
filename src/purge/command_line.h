#ifndef AGENDA_PURGE_COMMAND_LINE_H_
#define AGENDA_PURGE_COMMAND_LINE_H_

#include <string>
#include <string_view>

namespace agenda {

inline constexpr std::string_view kProgramName = "agenda-purge";

// The version of the build, e.g. "1.0.0".
std::string_view ProgramVersion();

// The first line of every run: name, version, two blanks, the rights notice.
std::string BannerLine();

// What the command line asks for. Only a command line with no argument runs
// the purge; a user who types an option never gets a purge instead.
enum class CommandAction {
  kRun,         // no argument
  kPreview,     // exactly "--dry-run" or "-n": list what a run would mark
  kHelp,        // exactly "--help" (on Windows also "/?")
  kVersion,     // exactly "--version"
  kUsageError,  // anything else
};

// Reads argv[1..argc-1]; argv[0] is the program's name and is not looked at.
CommandAction ParseCommandLine(int argc, const char* const* argv);

// What --help and --version print on standard output.
std::string HelpText();
std::string VersionText();

// What a usage error prints on standard error: what was wrong, then the usage
// line. argc and argv as given to ParseCommandLine.
std::string UsageErrorText(int argc, const char* const* argv);

}  // namespace agenda

#endif  // AGENDA_PURGE_COMMAND_LINE_H_
