#include "errors/process_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace agenda {
namespace {

TEST(ProcessNameTest, EmptyAtStart) {
  // A fresh copy of the program, so no earlier test has set a name.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ProcessName().empty() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

struct NameCase {
  const char* assigned;
  const char* kept;
};

const NameCase kNames[] = {
    {"DBFInit", "DBFInit"},
    {"DBFInitAllocBufs&FLDS", "DBFInitAllocBufs&FLDS"},
    {"123456789012345678901234567890", "123456789012345678901234567890"},
    {"123456789012345678901234567890X", "123456789012345678901234567890"},
    {"A process name far longer than thirty characters", "A process name far longer than"},
    {"", ""},
};

TEST(ProcessNameTest, KeepsAtMostThirtyCharacters) {
  for (const NameCase& c : kNames) {
    SetProcessName("something before");
    SetProcessName(c.assigned);
    EXPECT_EQ(ProcessName(), c.kept) << c.assigned;
  }
}

TEST(ProcessNameTest, ShorterNameLeavesNothingOfTheLonger) {
  SetProcessName("DBFInitAllocateDBF");
  SetProcessName("GetRecord");
  EXPECT_EQ(ProcessName(), "GetRecord");
}

TEST(ProcessNameTest, StaysInPlace) {
  // The name lives in one fixed buffer: no assignment moves it to the heap.
  SetProcessName("x");
  const char* place = ProcessName().data();
  SetProcessName(std::string(100, 'y'));
  EXPECT_EQ(ProcessName().data(), place);
  EXPECT_EQ(ProcessName(), std::string(30, 'y'));
}

TEST(ProcessNameTest, EveryLengthIsKeptWhole) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  for (size_t n = 0; n <= letters.size(); ++n) {
    SetProcessName("0123456789012345678901234567890");
    SetProcessName(std::string_view(letters).substr(0, n));
    EXPECT_EQ(ProcessName(), letters.substr(0, n < 30 ? n : 30)) << n;
  }
}

TEST(ProcessNameTest, EveryPartOfItselfIsKept) {
  const std::string name = "abcdefghijklmnopqrstuvwxyzABCD";
  for (size_t from = 0; from <= name.size(); ++from) {
    for (size_t n = 0; from + n <= name.size(); ++n) {
      SetProcessName(name);
      SetProcessName(ProcessName().substr(from, n));
      EXPECT_EQ(ProcessName(), name.substr(from, n)) << from << "+" << n;
    }
  }
}

TEST(ProcessNameTest, AcceptsPartOfItself) {
  SetProcessName("DBFInitAllocPasRec");
  SetProcessName(ProcessName().substr(7));
  EXPECT_EQ(ProcessName(), "AllocPasRec");
  SetProcessName(ProcessName());
  EXPECT_EQ(ProcessName(), "AllocPasRec");
}

}  // namespace
}  // namespace agenda
