#include "purge/command_line.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "purge/version.h"

namespace agenda {
namespace {

#ifdef _WIN32
constexpr CommandAction kWindowsHelp = CommandAction::kHelp;
constexpr char kSecondUsageLine[] = "       agenda-purge -h | --help | /? | --version\n";
#else
constexpr CommandAction kWindowsHelp = CommandAction::kUsageError;
constexpr char kSecondUsageLine[] = "       agenda-purge -h | --help | --version\n";
#endif

// Fills slot 0, which the parser skips, so that a case lists only what a user types after the
// name. args is a copy, and the insertion leaves the case itself unchanged for the trace.
CommandLine Read(std::vector<const char*> args, const char* variable = nullptr) {
  args.insert(args.begin(), "agenda-purge");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), variable);
}

// Most refused cases are near misses of a real option: another letter case, a name cut short or
// lengthened, two options run together, a repeat, or a value where none belongs. They guard the
// rule that a mistyped option must not start a purge.
TEST(CommandLineTest, OnlyTheOptionsOfARunRunThePurgeAndOnlyItsTwoNamesPreviewIt) {
  struct Case {
    std::vector<const char*> args;
    CommandAction action;
  };
  const std::vector<Case> cases = {
      {{}, CommandAction::kRun},
      {{"--help"}, CommandAction::kHelp},
      {{"-h"}, CommandAction::kHelp},
      {{"--version"}, CommandAction::kVersion},
      {{"--dry-run"}, CommandAction::kPreview},
      {{"-n"}, CommandAction::kPreview},
      {{"--"}, CommandAction::kRun},
      {{"-n", "--"}, CommandAction::kPreview},
      {{"--wait-limit=30"}, CommandAction::kRun},
      {{"--wait-limit=0", "-n"}, CommandAction::kPreview},
      {{"--dry-run", "--wait-limit=5", "--"}, CommandAction::kPreview},
      {{"-N"}, CommandAction::kUsageError},
      {{"-H"}, CommandAction::kUsageError},
      {{"-hn"}, CommandAction::kUsageError},
      {{"--dry-run=yes"}, CommandAction::kUsageError},
      {{"--dry"}, CommandAction::kUsageError},
      {{"--dryrun"}, CommandAction::kUsageError},
      {{"-n", "-n"}, CommandAction::kUsageError},
      {{"--dry-run", "-n"}, CommandAction::kUsageError},
      {{"-n", "--help"}, CommandAction::kUsageError},
      {{"-h", "-n"}, CommandAction::kUsageError},
      {{"--help", "--"}, CommandAction::kUsageError},
      {{"--Help"}, CommandAction::kUsageError},
      {{"--help="}, CommandAction::kUsageError},
      {{"--he"}, CommandAction::kUsageError},
      {{""}, CommandAction::kUsageError},
      {{"--", "--"}, CommandAction::kUsageError},
      {{"--", "-n"}, CommandAction::kUsageError},
      {{"--", "agendas.dbf"}, CommandAction::kUsageError},
      {{"--", ""}, CommandAction::kUsageError},
      {{"agendas.dbf"}, CommandAction::kUsageError},
      {{"--help", "--help"}, CommandAction::kUsageError},
      {{"--version", "--help"}, CommandAction::kUsageError},
      {{"--wait-limit"}, CommandAction::kUsageError},
      {{"--wait-limit", "30"}, CommandAction::kUsageError},
      {{"--wait-limit="}, CommandAction::kUsageError},
      {{"--wait-limit=-1"}, CommandAction::kUsageError},
      {{"--wait-limit=+5"}, CommandAction::kUsageError},
      {{"--wait-limit=1.5"}, CommandAction::kUsageError},
      {{"--wait-limit=5s"}, CommandAction::kUsageError},
      {{"--wait-limit= 5"}, CommandAction::kUsageError},
      {{"--wait-limit=1000000000"}, CommandAction::kUsageError},
      {{"--wait-limit=1", "--wait-limit=2"}, CommandAction::kUsageError},
      {{"--wait-limit=1", "--version"}, CommandAction::kUsageError},
      {{"--wait-limits=1"}, CommandAction::kUsageError},
      // "/?" asks a Windows command for its help; to Linux it is a name.
      {{"/?"}, kWindowsHelp},
      {{"/?", "/?"}, CommandAction::kUsageError},
      {{"/h"}, CommandAction::kUsageError},
      {{"-?"}, CommandAction::kUsageError},
      {{"/"}, CommandAction::kUsageError},
  };
  for (const Case& c : cases) {
    // Converted to strings so that a failure shows the words; for const char* elements gtest would
    // print the pointers as well.
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    const CommandLine line = Read(c.args);
    EXPECT_EQ(line.action, c.action);
    // Every refusal says why.
    EXPECT_EQ(line.problem.empty(), c.action != CommandAction::kUsageError) << line.problem;
  }
}

TEST(CommandLineTest, WaitLimitComesFromTheOptionElseFromTheEnvironment) {
  struct Case {
    std::vector<const char*> args;
    const char* variable;
    CommandAction action;
    std::optional<int64_t> seconds;
  };
  const std::vector<Case> cases = {
      {{}, nullptr, CommandAction::kRun, std::nullopt},
      {{"--wait-limit=0"}, nullptr, CommandAction::kRun, 0},
      {{"--wait-limit=007"}, nullptr, CommandAction::kRun, 7},
      {{"--wait-limit=999999999"}, nullptr, CommandAction::kRun, 999999999},
      {{}, "600", CommandAction::kRun, 600},
      {{"-n"}, "45", CommandAction::kPreview, 45},
      // The option wins, also over a variable that would be refused.
      {{"--wait-limit=5"}, "600", CommandAction::kRun, 5},
      {{"--wait-limit=5"}, "soon", CommandAction::kRun, 5},
      // A variable that is not a number of seconds refuses the run: a bound
      // the user meant to set is never silently dropped.
      {{}, "soon", CommandAction::kUsageError, std::nullopt},
      {{}, "-1", CommandAction::kUsageError, std::nullopt},
      {{}, "60 ", CommandAction::kUsageError, std::nullopt},
      // Empty, as AGENDA_PURGE_WAIT_LIMIT=$LIMIT makes it with LIMIT unset:
      // no number either, not "no bound".
      {{}, "", CommandAction::kUsageError, std::nullopt},
      {{"-n"}, "", CommandAction::kUsageError, std::nullopt},
      {{"--wait-limit=5"}, "", CommandAction::kRun, 5},
      {{"-n"}, "1e3", CommandAction::kUsageError, std::nullopt},
      // --help and --version look at no variable.
      {{"--help"}, "soon", CommandAction::kHelp, std::nullopt},
      {{"--version"}, "soon", CommandAction::kVersion, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())) +
                 " " + (c.variable == nullptr ? "unset" : c.variable));
    const CommandLine line = Read(c.args, c.variable);
    EXPECT_EQ(line.action, c.action);
    ASSERT_EQ(line.wait_limit.has_value(), c.seconds.has_value());
    if (c.seconds.has_value()) {
      EXPECT_EQ(line.wait_limit->count(), *c.seconds);
    }
  }
}

TEST(CommandLineTest, ZeroArgumentCountRunsToo) {
  // A program started with an empty argument vector has no argv[0].
  const char* none[] = {nullptr};
  // The parser's loop starts at 1 and is not entered for a count of 0, so the null entry is not
  // read. The variable defaults to null, which leaves the wait unbounded.
  EXPECT_EQ(ParseCommandLine(0, none).action, CommandAction::kRun);
}

TEST(CommandLineTest, BannerIsNameVersionTwoBlanksAndTheRightsNotice) {
  EXPECT_EQ(BannerLine(), std::string("agenda-purge ") + kVersionNumber +
                              "  Copyright (C) 2026 The agenda-purge developers. MIT License.");
  EXPECT_EQ(ProgramVersion(), kVersionNumber);
}

TEST(CommandLineTest, UsageErrorSaysWhatWasWrongThenGivesTheUsageLine) {
  const std::string usage =
      std::string("Usage: agenda-purge [-n | --dry-run] [--wait-limit=SECONDS] [--]\n") +
      kSecondUsageLine;
  struct Case {
    std::vector<const char*> args;
    const char* variable;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, nullptr, "agenda-purge: unknown argument '--bogus'"},
      {{"--help", "x"}, nullptr, "agenda-purge: --help takes no other argument"},
      {{"-n", "-h"}, nullptr, "agenda-purge: -h takes no other argument"},
      {{"-n", "--dry-run"}, nullptr, "agenda-purge: the preview asked for twice: '--dry-run'"},
      {{"--", "-n"}, nullptr, "agenda-purge: takes no argument: '-n'"},
      {{"--wait-limit=x"},
       nullptr,
       "agenda-purge: --wait-limit takes a number of seconds (0 to 999999999): "
       "'--wait-limit=x'"},
      {{"--wait-limit"},
       nullptr,
       "agenda-purge: --wait-limit takes its seconds after '=': "
       "--wait-limit=SECONDS"},
      {{"--wait-limit=1", "--wait-limit=1"}, nullptr, "agenda-purge: --wait-limit given twice"},
      {{},
       "1\x1b[2J",
       "agenda-purge: AGENDA_PURGE_WAIT_LIMIT is not a number of seconds (0 to 999999999): "
       "'1\\e[2J'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    EXPECT_EQ(UsageErrorText(Read(c.args, c.variable)), c.first_line + "\n" + usage);
  }
}

// What the terminal receives of an argument echoed in a usage error: nothing
// that moves the cursor, clears the screen, rewrites the title, or reorders
// or hides characters, yet a name in any script reads as typed.
TEST(CommandLineTest, EchoedArgumentShowsControlsAndInvisiblesEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // Some literals are split because a hex escape in C++ takes in every hex digit that follows:
  // unsplit, the 2 of "2J" would join \x9b. The case with a NUL gives its length, 5, since the
  // constructor would otherwise stop at that byte.
  const std::vector<Case> cases = {
      {"--x", "--x"},
      {"--x\x1b[2J", "--x\\e[2J"},
      {"\x1b]0;title\a", "\\e]0;title\\a"},
      {"a\tb\nc\rd\be\vf\fg", "a\\tb\\nc\\rd\\be\\vf\\fg"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"'quoted'", "'quoted'"},
      // UTF-8 that prints is kept whole.
      {"--fa\xc3\xa7on", "--fa\xc3\xa7on"},
      {"\xe2\x82\xac \xf0\x9f\x93\x85", "\xe2\x82\xac \xf0\x9f\x93\x85"},
      // C1 controls: U+009B is a CSI to some terminals.
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},
      {"\xc2\x85", "\\u0085"},
      // Reordering and invisible characters.
      {"abc\xe2\x80\xae"
       "fdp.exe",
       "abc\\u202efdp.exe"},
      {"\xe2\x80\x8b\xef\xbb\xbf\xc2\xad", "\\u200b\\ufeff\\u00ad"},
      // Bytes that are not UTF-8: a lone C1 byte, a cut sequence, an
      // overlong form, a surrogate, past U+10FFFF.
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"\xc3", "\\xc3"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapedForTerminal(c.text), c.shown);
  }
  // Follows one argument all the way from the parser to the finished message, to show that the
  // escaping is really applied on that path.
  const char* args[] = {"agenda-purge", "--x\x1b[2J"};
  const std::string text = UsageErrorText(ParseCommandLine(2, args));
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with this line.
  EXPECT_EQ(text.rfind("agenda-purge: unknown argument '--x\\e[2J'\n", 0), 0u) << text;
}

TEST(CommandLineTest, HelpAndVersionEndInALineBreak) {
  for (const std::string& text : {HelpText(), VersionText()}) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(HelpText().rfind(std::string("Usage: agenda-purge [-n | --dry-run] "
                                         "[--wait-limit=SECONDS] [--]\n") +
                                 kSecondUsageLine,
                             0),
            0u);
  EXPECT_EQ(VersionText().rfind(std::string("agenda-purge ") + kVersionNumber + "\n", 0), 0u);
}

// The help is read on a terminal of 80 columns: no line of it may wrap.
TEST(CommandLineTest, HelpFitsIn80Columns) {
  const std::string text = HelpText();
  size_t start = 0;
  // start is the first character of a line and end its break, so end - start is the length without
  // the break. Text after the last break would not be measured; the test above makes sure that the
  // help ends in one.
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    // Counts bytes, which equal columns only while the help is plain ASCII.
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
  }
}

// Arguments as Windows keeps them come out as Linux hands them over, and a
// usage error shows them alike; a lone surrogate is shown as escaped bytes.
TEST(CommandLineTest, ArgumentsInUtf16ComeOutAsLinuxHandsThemOver) {
  struct Case {
    std::u16string wide;
    std::string utf8;
    std::string shown;  // as a usage error quotes it
  } cases[] = {
      {u"caf\u00e9", "caf\xc3\xa9", "caf\xc3\xa9"},
      {u"--dry-run", "--dry-run", "--dry-run"},
      {u"\u20ac\u4e2d", "\xe2\x82\xac\xe4\xb8\xad", "\xe2\x82\xac\xe4\xb8\xad"},
      {u"\U0001F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {u"a\u202eb",
       "a\xe2\x80\xae"
       "b",
       "a\\u202eb"},
      {u"x\xd800y", "x\xed\xa0\x80y", "x\\xed\\xa0\\x80y"},
      {u"\xdc00", "\xed\xb0\x80", "\\xed\\xb0\\x80"},
      {u"\xd800\xd800\xdc00", "\xed\xa0\x80\xf0\x90\x80\x80", "\\xed\\xa0\\x80\xf0\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    const std::string utf8 = ArgumentFromUtf16(c.wide);
    EXPECT_EQ(utf8, c.utf8) << c.shown;
    EXPECT_EQ(EscapedForTerminal(utf8), c.shown);
  }
}

// Each system's help speaks of what its program has: the .exe names /? and
// has no cron, no mounts whose locks stay local and no override for them,
// and is short; the Linux help has no /?.
TEST(CommandLineTest, HelpSaysWhatThisSystemsProgramHas) {
  const std::string text = HelpText();
#ifdef _WIN32
  const auto lines = std::count(text.begin(), text.end(), '\n');
  for (const char* absent : {"cron", "directory", "FUSE", "nobrl", "NFS", "smbnetfs",
                             "AGENDA_PURGE_LOCAL_LOCKS", "standard error", "terminal"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  EXPECT_NE(text.find("-h, --help, /?"), std::string::npos);
  EXPECT_LE(lines, 30);
#else
  EXPECT_EQ(text.find("/?"), std::string::npos);
  EXPECT_NE(text.find("AGENDA_PURGE_LOCAL_LOCKS"), std::string::npos);
#endif
  // Both name the wait limit and its variable.
  EXPECT_NE(text.find("--wait-limit=SECONDS"), std::string::npos);
  EXPECT_NE(text.find("AGENDA_PURGE_WAIT_LIMIT"), std::string::npos);
}

}  // namespace
}  // namespace agenda
