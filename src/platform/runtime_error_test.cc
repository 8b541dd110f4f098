/*
 * Checks the text of the error line, then the policy's life: none, one, another, none again. The
 * policies here append formatted lines to a shared list, which shows which of them ran.
 */
#include "platform/runtime_error.h"

#include <vector>

#include "gtest/gtest.h"

namespace agenda {
namespace {

TEST(RuntimeErrorTest, LineShowsCodeAndLocation) {
  struct Case {
    uint16_t code;
    CodeLocation where;
    const char* line;
  } cases[] = {
      {6, {0x0001, 0x0A2C}, "Runtime error 6 at 0001:0A2C."},
      {160, {0xBEEF, 0x000F}, "Runtime error 160 at BEEF:000F."},
      {5, {0, 0}, "Runtime error 5 at 0000:0000."},
      {65535, {0xFFFF, 0xFFFF}, "Runtime error 65535 at FFFF:FFFF."},
  };
  for (const Case& c : cases) EXPECT_EQ(RuntimeErrorLine(c.code, c.where), c.line);
}

// Global because a policy is a plain function pointer and cannot capture a local.
std::vector<std::string> reported;

void Record(uint16_t code, CodeLocation where) {
  reported.push_back(RuntimeErrorLine(code, where));
}

void RecordTwice(uint16_t code, CodeLocation where) {
  Record(code, where);
  Record(code, where);
}

TEST(RuntimeErrorTest, ReportGoesToThePolicyAndReturnsWithoutOne) {
  reported.clear();
  // Holds only if no earlier test in the process left a policy set.
  ASSERT_EQ(SetRuntimeErrorPolicy(nullptr), nullptr);
  ReportRuntimeError(6, CodeLocation{1, 2});  // no policy: nothing happens
  EXPECT_TRUE(reported.empty());

  EXPECT_EQ(SetRuntimeErrorPolicy(Record), nullptr);
  ReportRuntimeError(6, CodeLocation{1, 2});
  EXPECT_EQ(SetRuntimeErrorPolicy(RecordTwice), Record);
  ReportRuntimeError(160, CodeLocation{3, 4});
  // Also leaves the process without a policy for later tests.
  EXPECT_EQ(SetRuntimeErrorPolicy(nullptr), RecordTwice);
  ReportRuntimeError(5, CodeLocation{5, 6});
  // One line from Record, two from RecordTwice, and none for code 5.
  EXPECT_EQ(reported, (std::vector<std::string>{"Runtime error 6 at 0001:0002.",
                                                "Runtime error 160 at 0003:0004.",
                                                "Runtime error 160 at 0003:0004."}));
}

}  // namespace
}  // namespace agenda
