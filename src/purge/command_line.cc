/*
 * Turns an argument list and the value of a wait-limit variable into one CommandLine, and builds
 * the texts a command prints about itself: banner, version, help and usage errors.
 * ParseCommandLine prints nothing; a mistake comes back as a CommandLine with the action
 * kUsageError and a problem text, which UsageErrorText later sets above the usage lines. Text from
 * the user goes into a problem only through QuotedArgument, and so through EscapedForTerminal,
 * which keeps control bytes out of the message. ArgumentFromUtf16 makes UTF-8 of UTF-16 arguments,
 * the encoding EscapedForTerminal reads. The functions share only constants, so no order of calls
 * is needed beyond passing results on.
 */
#include "purge/command_line.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "purge/version.h"

namespace agenda {
namespace {

constexpr std::string_view kRightsNotice =
    "Copyright (C) 2026 The agenda-purge developers. MIT License.";
// Two lines, each within 80 columns; the first the same on both systems.
#ifdef _WIN32
constexpr std::string_view kUsageLine =
    "Usage: agenda-purge [-n | --dry-run] [--wait-limit=SECONDS] [--]\n"
    "       agenda-purge -h | --help | /? | --version";
#else
// Ends without a newline: the help texts and UsageErrorText each add their own. The second line is
// indented by the width of "Usage: ", so that the two command forms line up.
constexpr std::string_view kUsageLine =
    "Usage: agenda-purge [-n | --dry-run] [--wait-limit=SECONDS] [--]\n"
    "       agenda-purge -h | --help | --version";
#endif

// Kept without the '=', so that ParseCommandLine can tell the bare option, which gets its own
// message, from the form that carries a value.
constexpr std::string_view kWaitLimitOption = "--wait-limit";

// A decimal number of seconds of one to nine digits; false for anything else.
bool ParseSeconds(std::string_view text, std::chrono::seconds* seconds) {
  // The length test comes before the loop and bounds the value at 999999999, so the sum below
  // cannot overflow. The messages in ParseCommandLine state that same range and must change with
  // it. Leading zeros count as digits: "007" is 7, while ten zeros are refused.
  if (text.empty() || text.size() > 9) return false;
  int64_t value = 0;
  for (char c : text) {
    // Signs, blanks and decimal points end here too, so "-5", " 5" and "1.5" are refused. The
    // output is written only after the last digit has passed.
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *seconds = std::chrono::seconds(value);
  return true;
}

// "/?", how a Windows console asks any command for its help; on Linux it is
// a name like any other.
bool IsWindowsHelp(std::string_view arg) {
#ifdef _WIN32
  return arg == "/?";
#else
  (void)arg;
  return false;
#endif
}

// Starts from a fresh CommandLine, so that nothing parsed before the mistake (a wait limit,
// operands) reaches the caller. The problem is printed as it stands: text from the user has to be
// escaped before it comes here.
CommandLine UsageError(std::string problem) {
  CommandLine line;
  line.action = CommandAction::kUsageError;
  line.problem = std::move(problem);
  return line;
}

}  // namespace

std::string QuotedArgument(std::string_view arg) { return "'" + EscapedForTerminal(arg) + "'"; }

std::string_view ProgramVersion() { return kVersionNumber; }

std::string BannerLine(std::string_view program) {
  std::string line(program);
  line += ' ';
  line += ProgramVersion();
  line += "  ";
  line += kRightsNotice;
  return line;
}

// Reads the arguments from left to right and stops at the first mistake. The environment's value
// is looked at last, and only for a run or a preview. For example, "-n --wait-limit=30" gives
// kPreview with a limit of 30 seconds, whatever the variable holds; "-n" alone takes the limit
// from the variable, if it is set.
CommandLine ParseCommandLine(int argc, const char* const* argv, const char* wait_limit_variable,
                             bool takes_operands) {
  CommandLine line;
  bool preview = false;
  bool options_ended = false;
  std::string_view alone;  // --help, -h, /? or --version, which take nothing else
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended) {
      // After "--" nothing is an option any more: a command with operands takes even "-n" or an
      // empty argument as one, and a command without them refuses whatever follows.
      if (!takes_operands) return UsageError("takes no argument: " + QuotedArgument(arg));
      line.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h" || arg == "--version" || IsWindowsHelp(arg)) {
      // argc counts the program name, so 2 means that this argument stands alone. "--help --" is
      // therefore refused as well. The argument can go into the message unescaped, since it equals
      // one of the fixed spellings tested above.
      if (argc != 2) return UsageError(std::string(arg) + " takes no other argument");
      alone = arg;
    } else if (arg == "--dry-run" || arg == "-n") {
      if (preview) return UsageError("the preview asked for twice: " + QuotedArgument(arg));
      // The prefix compared is the option's 12 characters and the '='. An argument that is shorter
      // simply fails to match, as substr cuts at its end. With nothing after the '=', ParseSeconds
      // gets an empty text and refuses it.
      preview = true;
    } else if (arg.substr(0, kWaitLimitOption.size() + 1) == "--wait-limit=") {
      if (line.wait_limit.has_value()) return UsageError("--wait-limit given twice");
      std::chrono::seconds seconds{};
      if (!ParseSeconds(arg.substr(kWaitLimitOption.size() + 1), &seconds)) {
        return UsageError("--wait-limit takes a number of seconds (0 to 999999999): " +
                          QuotedArgument(arg));
      }
      line.wait_limit = seconds;
    } else if (arg == kWaitLimitOption) {
      return UsageError("--wait-limit takes its seconds after '=': --wait-limit=SECONDS");
    } else if (takes_operands && !arg.empty() && arg[0] != '-') {
      line.operands.emplace_back(arg);
    } else {
      return UsageError("unknown argument " + QuotedArgument(arg));
    }
  }
  // Help and version return before the environment is read, so a malformed wait limit there cannot
  // keep the user from the help text.
  if (alone == "--version") {
    line.action = CommandAction::kVersion;
    return line;
  }
  if (!alone.empty()) {
    line.action = CommandAction::kHelp;
    return line;
  }
  line.action = preview ? CommandAction::kPreview : CommandAction::kRun;
  // Set but empty (AGENDA_PURGE_WAIT_LIMIT=$LIMIT with LIMIT unset) is no
  // number either: a bound the user meant to set is never dropped.
  if (!line.wait_limit.has_value() && wait_limit_variable != nullptr) {
    std::chrono::seconds seconds{};
    if (!ParseSeconds(wait_limit_variable, &seconds)) {
      return UsageError(
          std::string(kWaitLimitVariable) +
          " is not a number of seconds (0 to 999999999): " + QuotedArgument(wait_limit_variable));
    }
    line.wait_limit = seconds;
  }
  return line;
}

namespace {

#ifdef _WIN32
// The .exe's own: what it has on Windows, and no word of cron, mounts or
// their override, which it has not.
std::string WindowsHelpText() {
  std::string text(kUsageLine);
  text +=
      "\n"
      "\n"
      "Marks as deleted every record of the agenda table agendas.dbf in the current\n"
      "folder whose first field holds \"**********\" (a character field of width 10),\n"
      "and prints how many records it marked. The records stay in the file, flagged,\n"
      "until a pack operation removes them. Other programs may use the table at the\n"
      "same time: every record is read and written under its byte-range lock.\n"
      "\n"
      "  -n, --dry-run  list the records a run would mark, and change nothing (the\n"
      "                 table is opened for reading only).\n"
      "  --wait-limit=SECONDS\n"
      "                 the run waits at most SECONDS in all for records other\n"
      "                 programs hold; once spent, each further held record is\n"
      "                 tried once, left and named in the last line (\"Not done:\n"
      "                 ...\"), and the exit code is 1. Without it,\n"
      "                 AGENDA_PURGE_WAIT_LIMIT gives the seconds; with neither,\n"
      "                 the run waits as long as another program holds on.\n"
      "  -h, --help, /? print this text and exit\n"
      "  --version      print the version and exit\n"
      "  --             end of the options; the command takes no other argument\n"
      "\n"
      "Exit code (%ERRORLEVEL%): 0 when every record was done; 1 when the run could\n"
      "not do it all (its last line says why); 2 for an argument it does not take;\n"
      "255 after Ctrl-C; the I/O code after a run-time error stop. The manual,\n"
      "agenda-purge.txt, tells more.\n";
  return text;
}
#else
std::string PosixHelpText() {
  std::string text(kUsageLine);
  // The first newline ends the usage text, the second leaves a blank line below it.
  text +=
      "\n"
      "\n"
      "Marks as deleted every record of the agenda table agendas.dbf in the current\n"
      "directory whose first field holds \"**********\" (a character field of width 10),\n"
      "and prints how many records it marked. The records stay in the file, flagged,\n"
      "until a pack operation removes them. Other programs may use the table at the\n"
      "same time: every record is read and written under its byte-range lock.\n"
      "\n"
      "  -n, --dry-run  list the records a run would mark, and change nothing: the\n"
      "                 table is opened for reading only and read as a run reads it,\n"
      "                 under read locks; each line gives the record number, its\n"
      "                 deletion flag and its first fields, and the last line the\n"
      "                 number found (\"3 records would be deleted; none was marked.\").\n"
      "                 A read-only table can be previewed.\n"
      "  --wait-limit=SECONDS\n"
      "                 wait at most SECONDS in all for what other programs hold\n"
      "                 (records, the record count, the table at its open): once\n"
      "                 the waits add up to SECONDS, each further record held is\n"
      "                 tried once, left (not read, not marked) and named in the\n"
      "                 last line (\"Not done: ...\"); the exit status is then 1.\n"
      "                 Without it AGENDA_PURGE_WAIT_LIMIT gives the seconds (empty\n"
      "                 is no number); with neither, the run waits as long as the\n"
      "                 other program holds on.\n"
      "  -h, --help     print this text and exit\n"
      "  --version      print the version and exit\n"
      "  --             end of the options; the command takes no other argument\n"
      "\n"
      "Off a terminal (under cron), a wait that lasts a minute is told in one line\n"
      "on standard error, naming the record.\n"
      "\n"
      "Exit status: 0 when every record was done; 1 when agendas.dbf was not found\n"
      "or matches more than one file, for a run is read-only or lies where its\n"
      "byte-range locks would stay on this machine, memory was short, the table would\n"
      "not open, a record could not be read or written (a record left at the wait\n"
      "limit too), the table was replaced or removed during the run, standard output\n"
      "or error goes into the table or its memo file, or a line of output could not\n"
      "be written; 2 for an argument the command does not take or a wait limit that\n"
      "is not a number of seconds; 255 after Ctrl-C; the I/O code after a run-time\n"
      "error stop. A preview exits as a run would.\n"
      "\n"
      "A run refuses, with exit status 1 and nothing touched, a table whose byte-range\n"
      "locks would stay on this machine and so keep out no station elsewhere (a FUSE\n"
      "SMB client such as smbnetfs, a cifs mount with nobrl, NFS with nolock), or on\n"
      "an overlay's mount, which programs using the directories under it never meet\n"
      "(overlay, fuse-overlayfs, bindfs): run it on the file server, or in the\n"
      "directory the table really lies in. AGENDA_PURGE_LOCAL_LOCKS=1 in the\n"
      "environment lets a run go on there, for an administrator who knows that no\n"
      "other machine (or, on an overlay, no program but through it) uses the table;\n"
      "the run says so.\n";
  return text;
}
#endif

}  // namespace

std::string HelpText() {
#ifdef _WIN32
  return WindowsHelpText();
#else
  return PosixHelpText();
#endif
}

std::string VersionText(std::string_view program) {
  std::string text(program);
  text += ' ';
  text += ProgramVersion();
  text += '\n';
  text += kRightsNotice;
  text += '\n';
  return text;
}

std::string UsageErrorText(const CommandLine& command) {
  return UsageErrorText(command, kProgramName, kUsageLine);
}

std::string UsageErrorText(const CommandLine& command, std::string_view program,
                           std::string_view usage) {
  std::string text(program);
  text += ": ";
  text += command.problem;
  text += '\n';
  text += usage;
  text += '\n';
  return text;
}

// Encodes each code point in one to four bytes, joining surrogate pairs first: D83D DE00 becomes
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. A surrogate without its
// partner is not replaced but encoded in three bytes (D800 as ED A0 80), which EscapedForTerminal
// then shows as "\xed\xa0\x80".
std::string ArgumentFromUtf16(std::u16string_view wide) {
  std::string text;
  text.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = wide[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
      // The low half is used up with the high one; without this step it would be encoded a second
      // time on its own.
      ++i;
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

std::string EscapedForTerminal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  const auto escape_byte = [&](unsigned char c) {
    switch (c) {
      case '\a':
        shown += "\\a";
        return;
      case '\b':
        shown += "\\b";
        return;
      case '\t':
        shown += "\\t";
        return;
      case '\n':
        shown += "\\n";
        return;
      case '\v':
        shown += "\\v";
        return;
      case '\f':
        shown += "\\f";
        return;
      case '\r':
        shown += "\\r";
        return;
      case 0x1B:
        shown += "\\e";
        return;
      default:
        shown += "\\x";
        // c has to be unsigned here: a negative char would give an index outside kHex.
        shown += kHex[c >> 4];
        shown += kHex[c & 0x0F];
    }
  };
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Doubled so that the result stays unambiguous: a backslash typed before an 'n' shows as
    // "\\n", a real newline as "\n".
    if (c == '\\') {
      shown += "\\\\";
      ++i;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    // A UTF-8 sequence of two to four bytes, at its shortest form.
    size_t length = 0;
    uint32_t code_point = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code_point = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code_point = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code_point = c & 0x07u;
    }
    // The length is tested against the end of the text first, which keeps the loop below from
    // reading past it when a sequence is cut short.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code_point = (code_point << 6) | (next & 0x3Fu);
    }
    if (valid) {
      // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), values above 0x10FFFF (F4 90
      // 80 80) and surrogates.
      const uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      valid = code_point >= shortest && code_point <= 0x10FFFF &&
              (code_point < 0xD800 || code_point > 0xDFFF);
    }
    if (!valid) {
      escape_byte(c);
      // Only the one byte is passed over, so that a valid character right after a broken lead byte
      // is still recognised.
      ++i;
      continue;
    }
    // C1 controls (U+009B is a CSI to some terminals) and the characters that
    // reorder, join or hide text.
    const bool invisible = code_point <= 0x9F || code_point == 0xAD ||
                           (code_point >= 0x200B && code_point <= 0x200F) ||
                           (code_point >= 0x2028 && code_point <= 0x202E) ||
                           (code_point >= 0x2060 && code_point <= 0x2069) || code_point == 0xFEFF;
    if (invisible) {
      char escaped[16];
      // Four digits are enough, as no code point in the list above exceeds 0xFEFF.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code_point));
      shown += escaped;
    } else {
      shown.append(text.substr(i, length));
    }
    i += length;
  }
  return shown;
}

}  // namespace agenda
