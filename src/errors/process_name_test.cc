/*
 * Checks that a name is cut to 30 characters, replaced cleanly and copied into the object's own
 * buffer. Each test builds its own ProcessName, so none depends on what another stored.
 */
#include "errors/process_name.h"

#include <gtest/gtest.h>

#include <string>

namespace agenda {
namespace {

TEST(ProcessNameTest, EmptyAtStart) {
  const ProcessName name;
  EXPECT_TRUE(name.view().empty());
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
  ProcessName name;
  for (const NameCase& c : kNames) {
    // Without an earlier name the empty row would prove little: Set copies nothing for it, and
    // only the length going to 0 empties the view.
    name.Set("something before");
    name.Set(c.assigned);
    EXPECT_EQ(name.view(), c.kept) << c.assigned;
  }
}

TEST(ProcessNameTest, ShorterNameLeavesNothingOfTheLonger) {
  ProcessName name;
  name.Set("DBFInitAllocateDBF");
  name.Set("GetRecord");
  // The buffer still holds "locateDBF" after these nine characters; the view's length hides it.
  EXPECT_EQ(name.view(), "GetRecord");
}

TEST(ProcessNameTest, StaysInPlace) {
  ProcessName name;
  // The name lives in one fixed buffer: no assignment moves it to the heap.
  name.Set("x");
  const char* place = name.view().data();
  // The temporary string is gone after this statement, so the name must have been copied.
  name.Set(std::string(100, 'y'));
  EXPECT_EQ(name.view().data(), place);
  EXPECT_EQ(name.view(), std::string(30, 'y'));
}

TEST(ProcessNameTest, EveryLengthIsKeptWhole) {
  ProcessName name;
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  // There are 36 letters, so lengths 31 to 36 are cut to 30.
  for (size_t n = 0; n <= letters.size(); ++n) {
    name.Set("0123456789012345678901234567890");
    name.Set(std::string_view(letters).substr(0, n));
    EXPECT_EQ(name.view(), letters.substr(0, n < 30 ? n : 30)) << n;
  }
}

TEST(ProcessNameTest, EveryPartOfItselfIsKept) {
  ProcessName name;
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCD";
  for (size_t from = 0; from <= letters.size(); ++from) {
    for (size_t n = 0; from + n <= letters.size(); ++n) {
      // Refilled each time, since the Set below overwrites the start of the buffer.
      name.Set(letters);
      name.Set(name.view().substr(from, n));
      EXPECT_EQ(name.view(), letters.substr(from, n)) << from << "+" << n;
    }
  }
}

TEST(ProcessNameTest, AcceptsPartOfItself) {
  ProcessName name;
  name.Set("DBFInitAllocPasRec");
  // Moves characters 7 to 17 down to 0 to 10; the ranges overlap at 7 to 10.
  name.Set(name.view().substr(7));
  EXPECT_EQ(name.view(), "AllocPasRec");
  name.Set(name.view());
  EXPECT_EQ(name.view(), "AllocPasRec");
}

}  // namespace
}  // namespace agenda
