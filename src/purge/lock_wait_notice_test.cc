#include "purge/lock_wait_notice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace agenda {
namespace {

using Kind = LockWaitSubject::Kind;

struct WaitCase {
  LockWaitSubject subject;
  std::string says;  // what the line must name
};

TEST(LockWaitNoticeTest, NamesWhatItWaitsForWhoHoldsItAndHowToEndTheWait) {
  const std::vector<WaitCase> cases = {
      {{Kind::kRecord, 1}, "record 1:"},
      {{Kind::kRecord, 99999999}, "record 99999999:"},
      {{Kind::kRecord, 2147483647}, "record 2147483647:"},
      {{Kind::kRecordCount, 0}, "the record count:"},
      {{Kind::kMemo, 0}, "the memo file:"},
      {{Kind::kOpen, 0, "AGENDAS.DBF"}, "AGENDAS.DBF:"},
      {{Kind::kOpen, 0, "agendas.dbf"}, "AGENDAS.DBF:"},
      {{Kind::kOpen, 0, "C:\\DATA\\AGENDAS.DBF"}, "AGENDAS.DBF:"},
      {{Kind::kUnnamed, 0}, "a lock:"},
  };
  for (const WaitCase& c : cases) {
    const std::string text = LockWaitText(c.subject);
    // How to end the wait and where it is come first: the status line of a
    // 40-column console keeps 39 characters, cut after a word, and up to
    // record 99999999 that is both.
    const std::string first = "Ctrl-C ends waiting at " + c.says;
    EXPECT_EQ(text.rfind(first, 0), 0u) << text;
    if (c.subject.record < 100000000) {
      EXPECT_LE(first.size() - 1, 39u) << text;
    }
    EXPECT_EQ(text.substr(first.size()), " another program holds it.") << text;
    // One row of an 80-column terminal.
    EXPECT_LT(text.size(), 80u) << text;
  }
}

// The log's line names what is waited for and since how long, once per
// wait, and nothing at the wait's end. The time is the one waited, under a
// second too.
TEST(LockWaitNoticeTest, LongWaitLogWritesOneLineNamingTheRecordAndTheTimeWaited) {
  struct LogCase {
    std::chrono::milliseconds delay;
    LockWaitSubject subject;
    std::string line;
  };
  const std::vector<LogCase> cases = {
      {std::chrono::milliseconds(60000),
       {Kind::kRecord, 4},
       "agenda-purge: waiting at record 4 for 60 s now: another program holds it.\n"},
      {std::chrono::milliseconds(61500),
       {Kind::kRecordCount, 0},
       "agenda-purge: waiting at the record count for 61.5 s now: another program holds it.\n"},
      {std::chrono::milliseconds(300),
       {Kind::kRecord, 4},
       "agenda-purge: waiting at record 4 for 300 ms now: another program holds it.\n"},
      {std::chrono::milliseconds(1050),
       {Kind::kOpen, 0, "agendas.dbf"},
       "agenda-purge: waiting at AGENDAS.DBF for 1 s now: another program holds it.\n"},
  };
  for (const LogCase& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    LineOutput lines(out);
    LongWaitLog log(lines, c.delay, "agenda-purge");
    log.WaitBegan(c.subject);
    log.WaitEnded();
    ASSERT_EQ(std::fseek(out, 0, SEEK_SET), 0);
    char buffer[512];
    const size_t n = std::fread(buffer, 1, sizeof buffer, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, n), c.line);
  }
}

}  // namespace
}  // namespace agenda
