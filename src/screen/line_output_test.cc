#include "screen/line_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "tests/doubles/forked_child.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ForkedChild;
using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::TempDir;

// Lines to a device that takes no byte, to one that takes every byte, and to
// a file, through a buffered stream (as standard output to a file is) and an
// unbuffered one (as standard error is): a refused line is known with its
// error, and every line is tried again after one was refused.
TEST(LineOutputTest, RemembersTheFirstLineThatDidNotArrive) {
  TempDir dir;
  struct Case {
    std::string path;
    bool arrives;
    int error;
  };
  const Case cases[] = {
      {"/dev/full", false, ENOSPC}, {"/dev/null", true, 0}, {dir.File("log"), true, 0}};
  for (const Case& c : cases) {
    for (const int buffering : {_IOFBF, _IONBF}) {
      SCOPED_TRACE(c.path + (buffering == _IONBF ? ", unbuffered" : ", buffered"));
      std::FILE* stream = std::fopen(c.path.c_str(), "w");
      ASSERT_NE(stream, nullptr);
      ASSERT_EQ(std::setvbuf(stream, nullptr, buffering, BUFSIZ), 0);
      LineOutput lines(stream);
      EXPECT_FALSE(lines.WroteAny());

      EXPECT_EQ(lines.Write("agenda-purge: waiting at record 4"), c.arrives);
      EXPECT_EQ(lines.Write(""), c.arrives);
      EXPECT_EQ(lines.Write("last"), c.arrives);

      EXPECT_TRUE(lines.WroteAny());
      EXPECT_EQ(lines.WriteFailed(), !c.arrives);
      EXPECT_EQ(lines.WriteError(), c.error);
      std::fclose(stream);
      if (c.path == dir.File("log")) {
        EXPECT_EQ(ReadWholeFile(c.path), "agenda-purge: waiting at record 4\n\nlast\n");
      }
    }
  }
}

// A line on standard error comes after what standard output still held
// buffered, so that a log that takes both keeps the order they were written
// in.
TEST(LineOutputTest, ALineOnStandardErrorFollowsWhatStandardOutputHeld) {
  TempDir dir;
  const std::string log = dir.File("log");
  ForkedChild child([&](ForkedChild&) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) return 90;
    // Fully buffered, as standard output to a file is.
    if (std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ) != 0) return 91;
    std::fputs("banner\n", stdout);
    LineOutput errors(stderr);
    return errors.Write("report") ? 0 : 1;
  });
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(ReadWholeFile(log), "banner\nreport\n");
}

}  // namespace
}  // namespace agenda
