#include "purge/command_line.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "purge/version.h"

namespace agenda {
namespace {

CommandAction Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "agenda-purge");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLineTest, OnlyNoArgumentRunsThePurgeAndOnlyItsTwoNamesPreviewIt) {
  struct Case {
    std::vector<const char*> args;
    CommandAction action;
  };
  const std::vector<Case> cases = {
      {{}, CommandAction::kRun},
      {{"--help"}, CommandAction::kHelp},
      {{"--version"}, CommandAction::kVersion},
      {{"--dry-run"}, CommandAction::kPreview},
      {{"-n"}, CommandAction::kPreview},
      {{"-N"}, CommandAction::kUsageError},
      {{"--dry-run=yes"}, CommandAction::kUsageError},
      {{"--dry"}, CommandAction::kUsageError},
      {{"--dryrun"}, CommandAction::kUsageError},
      {{"-n", "-n"}, CommandAction::kUsageError},
      {{"--dry-run", "-n"}, CommandAction::kUsageError},
      {{"-n", "--help"}, CommandAction::kUsageError},
      {{"-h"}, CommandAction::kUsageError},
      {{"--Help"}, CommandAction::kUsageError},
      {{"--help="}, CommandAction::kUsageError},
      {{"--he"}, CommandAction::kUsageError},
      {{""}, CommandAction::kUsageError},
      {{"--"}, CommandAction::kUsageError},
      {{"agendas.dbf"}, CommandAction::kUsageError},
      {{"--help", "--help"}, CommandAction::kUsageError},
      {{"--version", "--help"}, CommandAction::kUsageError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    EXPECT_EQ(Parse(c.args), c.action);
  }
}

TEST(CommandLineTest, ZeroArgumentCountRunsToo) {
  // A program started with an empty argument vector has no argv[0].
  const char* none[] = {nullptr};
  EXPECT_EQ(ParseCommandLine(0, none), CommandAction::kRun);
}

TEST(CommandLineTest, BannerIsNameVersionTwoBlanksAndTheRightsNotice) {
  EXPECT_EQ(BannerLine(), std::string("agenda-purge ") + kVersionNumber +
                              "  Copyright (C) 2026 The agenda-purge developers. All rights "
                              "reserved.");
  EXPECT_EQ(ProgramVersion(), kVersionNumber);
}

TEST(CommandLineTest, UsageErrorNamesTheArgumentThenGivesTheUsageLine) {
  const char* one[] = {"agenda-purge", "--bogus"};
  EXPECT_EQ(UsageErrorText(2, one),
            "agenda-purge: unknown argument '--bogus'\n"
            "Usage: agenda-purge [--dry-run | -n | --help | --version]\n");
  const char* three[] = {"agenda-purge", "--help", "x"};
  EXPECT_EQ(UsageErrorText(3, three),
            "agenda-purge: takes at most one argument\n"
            "Usage: agenda-purge [--dry-run | -n | --help | --version]\n");
}

TEST(CommandLineTest, HelpAndVersionEndInALineBreak) {
  for (const std::string& text : {HelpText(), VersionText()}) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(HelpText().rfind("Usage: agenda-purge [--dry-run | -n | --help | --version]\n", 0), 0u);
  EXPECT_EQ(VersionText().rfind(std::string("agenda-purge ") + kVersionNumber + "\n", 0), 0u);
}

// The help is read on a terminal of 80 columns: no line of it may wrap.
TEST(CommandLineTest, HelpFitsIn80Columns) {
  const std::string text = HelpText();
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace agenda
