#include "purge/command_line.h"

#include "purge/version.h"

namespace agenda {
namespace {

constexpr std::string_view kRightsNotice =
    "Copyright (C) 2026 The agenda-purge developers. All rights reserved.";
constexpr std::string_view kUsageLine = "Usage: agenda-purge [--dry-run | -n | --help | --version]";

}  // namespace

std::string_view ProgramVersion() { return kVersionNumber; }

std::string BannerLine() {
  std::string line(kProgramName);
  line += ' ';
  line += ProgramVersion();
  line += "  ";
  line += kRightsNotice;
  return line;
}

CommandAction ParseCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return CommandAction::kRun;
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "--dry-run" || arg == "-n") return CommandAction::kPreview;
    if (arg == "--help") return CommandAction::kHelp;
    if (arg == "--version") return CommandAction::kVersion;
  }
  return CommandAction::kUsageError;
}

std::string HelpText() {
  std::string text(kUsageLine);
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
      "                 table is opened for reading only and read record by record\n"
      "                 under the same locks; each line gives the record number, its\n"
      "                 deletion flag and its first fields, and the last line the\n"
      "                 number found (\"3 records would be deleted; none was marked.\").\n"
      "                 A read-only table can be previewed.\n"
      "  --help         print this text and exit\n"
      "  --version      print the version and exit\n"
      "\n"
      "Exit status: 0 when every record was done; 1 when agendas.dbf was not found\n"
      "or matches more than one file, for a run is read-only or lies where its\n"
      "byte-range locks would stay on this machine, memory was short, the table would\n"
      "not open, a record could not be read or written, the table was replaced or\n"
      "removed during the run, standard output or error goes into the table or its\n"
      "memo file, or a line of output could not be written; 2 for an argument the\n"
      "command does not take; 255 after Ctrl-C; the I/O code after a run-time error\n"
      "stop. A preview exits as a run would.\n"
      "\n"
      "A run refuses, with exit status 1 and nothing touched, a table whose byte-range\n"
      "locks would stay on this machine and so keep out no station elsewhere (a FUSE\n"
      "SMB client such as smbnetfs, a cifs mount with nobrl, NFS with nolock): run it\n"
      "on the file server instead. AGENDA_PURGE_LOCAL_LOCKS=1 in the environment lets\n"
      "a run go on there, for an administrator who knows that no other machine uses\n"
      "the table; the run says so.\n";
  return text;
}

std::string VersionText() {
  std::string text(kProgramName);
  text += ' ';
  text += ProgramVersion();
  text += '\n';
  text += kRightsNotice;
  text += '\n';
  return text;
}

std::string UsageErrorText(int argc, const char* const* argv) {
  std::string text(kProgramName);
  if (argc == 2) {
    text += ": unknown argument '";
    text += argv[1];
    text += "'\n";
  } else {
    text += ": takes at most one argument\n";
  }
  text += kUsageLine;
  text += '\n';
  return text;
}

}  // namespace agenda
