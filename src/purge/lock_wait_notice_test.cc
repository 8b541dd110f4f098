#include "purge/lock_wait_notice.h"

#include <gtest/gtest.h>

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
      {{Kind::kRecord, 2147483647}, "record 2147483647:"},
      {{Kind::kRecordCount, 0}, "the record count:"},
      {{Kind::kMemo, 0}, "the memo file:"},
      {{Kind::kUnnamed, 0}, "a lock:"},
  };
  for (const WaitCase& c : cases) {
    const std::string text = LockWaitText(c.subject);
    EXPECT_EQ(text.rfind("Waiting at " + c.says, 0), 0u) << text;
    EXPECT_NE(text.find("another program holds it"), std::string::npos) << text;
    EXPECT_NE(text.find("Ctrl-C ends the wait"), std::string::npos) << text;
    // One row of an 80-column terminal.
    EXPECT_LT(text.size(), 80u) << text;
  }
}

}  // namespace
}  // namespace agenda
