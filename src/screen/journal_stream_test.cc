/*
 * Checks the journal detection and the line prefixes, first over tables of plain values and then
 * against a real file. The last test opens a log in a temporary directory and points the
 * environment variable at its device and inode, then at another inode. It changes the environment
 * of the whole process, so the order of its steps matters.
 */
#include "screen/journal_stream.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::TempDir;

TEST(JournalStreamTest, NamesOnlyTheDeviceAndInodeItSays) {
  struct Case {
    const char* value;  // null: not set
    bool names;         // the file of device 2049, inode 131
  };
  // Decimal numbers only, leading zeros allowed, none beyond 64 bits (the
  // long one is 2^64 + 131).
  const Case cases[] = {
      {"2049:131", true},   {"2049:132", false},
      {"2048:131", false},  {"131:2049", false},
      {nullptr, false},     {"", false},
      {":", false},         {"2049:", false},
      {":131", false},      {"2049:131 ", false},
      {" 2049:131", false}, {"2049:131:0", false},
      {"2049-131", false},  {"+2049:131", false},
      {"0x801:131", false}, {"2049:18446744073709551747", false},
      {"02049:0131", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(JournalStreamNames(c.value, 2049, 131), c.names);
  }
  // The largest 64-bit number is still read, so the overflow check must not refuse one too early;
  // 0 counts as a number.
  EXPECT_TRUE(JournalStreamNames("18446744073709551615:0", UINT64_MAX, 0));
}

TEST(JournalStreamTest, PriorityStandsInFrontOfEachLine) {
  struct Case {
    std::string text;
    std::string prefixed;
  };
  // The empty middle line gets a prefix too, since its own line break is the character that
  // follows; empty text has no line to mark.
  const Case cases[] = {
      {"one\n", "<3>one\n"},
      {"one", "<3>one"},
      {"one\ntwo\n", "<3>one\n<3>two\n"},
      {"one\n\nthree\n", "<3>one\n<3>\n<3>three\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithPriority(c.text, LinePriority::kError, true), c.prefixed);
    EXPECT_EQ(WithPriority(c.text, LinePriority::kError, false), c.text);
  }
  EXPECT_EQ(WithPriority("notice\n", LinePriority::kWarning, true), "<4>notice\n");
}

// A stream is the journal when the variable names the file it writes to, and
// not for another file or without the variable.
TEST(JournalStreamTest, StreamIsTheJournalWhereTheVariableNamesItsFile) {
  TempDir dir;
  std::FILE* stream = std::fopen(dir.File("log").c_str(), "w");
  ASSERT_NE(stream, nullptr);
  struct stat file = {};
  ASSERT_EQ(fstat(fileno(stream), &file), 0);
  const std::string device = std::to_string(static_cast<unsigned long long>(file.st_dev));
  const std::string inode = std::to_string(static_cast<unsigned long long>(file.st_ino));
  const std::string other_inode = std::to_string(static_cast<unsigned long long>(file.st_ino) + 1);

  // The test process may have inherited the variable, so the unset case starts by removing it.
  ASSERT_EQ(unsetenv(kJournalStreamVariable), 0);
  EXPECT_FALSE(StreamIsJournal(stream));
  setenv(kJournalStreamVariable, (device + ":" + inode).c_str(), 1);
  EXPECT_TRUE(StreamIsJournal(stream));
  // The device still matches here, so the inode alone must decide.
  setenv(kJournalStreamVariable, (device + ":" + other_inode).c_str(), 1);
  EXPECT_FALSE(StreamIsJournal(stream));
  // Later tests in this process would otherwise see the value.
  unsetenv(kJournalStreamVariable);
  std::fclose(stream);
}

}  // namespace
}  // namespace agenda
