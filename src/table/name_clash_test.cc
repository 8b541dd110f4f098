/*
 * Checks AmbiguousNameLine against real files in a temporary current directory, with no match, one
 * match and then several.
 */
#include "table/name_clash.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/native_dos_services.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

TEST(NameClashTest, ALineOnlyWhereTheNameMatchesSeveralFiles) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  NativeDosServices dos;
  EXPECT_EQ(AmbiguousNameLine(dos, "agendas.dbf"), "");  // no file
  WriteWholeFile(dir.File("agendas.dbf"), "x");
  EXPECT_EQ(AmbiguousNameLine(dos, "AGENDAS.DBF"), "");  // one file
#ifndef _WIN32
  // Needs a file system that keeps names differing only in case apart.
  WriteWholeFile(dir.File("Agendas.dbf"), "y");
  WriteWholeFile(dir.File("a b.dbf"), "z");
  EXPECT_EQ(AmbiguousNameLine(dos, "agendas.dbf"),
            "AGENDAS.DBF matches more than one file: \"Agendas.dbf\" \"agendas.dbf\"; none was "
            "touched.");
  // The clash between the other two files must not spill over to this name.
  EXPECT_EQ(AmbiguousNameLine(dos, "a b.dbf"), "");
#endif
}

}  // namespace
}  // namespace agenda::testing
