// Independent dBASE tools agree with the purge: tables written by python3-dbf
// are purged, and python3-dbf and python3-dbfread then read exactly the
// marked records as deleted and every value as it was (interop_test.py is
// their side).

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/installed_tools.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

// Runs interop_test.py with args; its standard output, or "" when it failed.
std::string Python(const std::string& args, bool* ok) {
  // The shell splits args into words, so a path inside it must hold no blanks.
  std::string command =
      std::string("/usr/bin/python3 ") + AGENDA_SOURCE_DIR + "/tests/interop_test.py " + args;
  std::string out;
  *ok = false;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *ok = pclose(pipe) == 0;
  }
  // Output printed before a failure is returned too, so only ok tells success; Dump shows that
  // text when its check fails.
  return out;
}

// What the two tools read: python3-dbf every record in file order with its
// flag, python3-dbfread the live and the deleted records apart.
struct ToolView {
  // Entry i of dbf_values and of dbf_deleted both belong to record i + 1.
  std::vector<std::string> dbf_values;
  std::vector<bool> dbf_deleted;
  std::vector<std::string> dbfread_live;
  std::vector<std::string> dbfread_deleted;
};

// Splits each line into a tool, a second word and the rest. For dbf the rest starts with the
// deleted flag: " 1 abc" gives true and the values " abc". The blank in front stays, which does no
// harm because views are compared only with views parsed the same way.
ToolView Dump(const std::string& dir) {
  bool ok = false;
  std::string text = Python("dump " + dir, &ok);
  EXPECT_TRUE(ok) << text;
  ToolView view;
  for (const std::string& line : Lines(text)) {
    std::istringstream in(line);
    std::string tool, what;
    in >> tool >> what;
    std::string rest;
    std::getline(in, rest);
    if (tool == "dbf") {
      std::istringstream flag_and_values(rest);
      int deleted = 0;
      flag_and_values >> deleted;
      std::string values;
      std::getline(flag_and_values, values);
      view.dbf_values.push_back(values);
      view.dbf_deleted.push_back(deleted != 0);
    } else if (tool == "dbfread" && what == "live") {
      view.dbfread_live.push_back(rest);
    } else if (tool == "dbfread" && what == "deleted") {
      view.dbfread_deleted.push_back(rest);
    } else {
      ADD_FAILURE() << "unexpected line " << line;
    }
  }
  return view;
}

// Reads a 16-bit little-endian number: bytes 61h 01h give 0161h, or 353. The casts to uint8_t keep
// a byte of 80h or more from being sign-extended.
uint32_t Word(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [module, package] :
         {std::pair{"dbf", "python3-dbf"}, std::pair{"dbfread", "python3-dbfread"}}) {
      if (const std::string why = PythonModuleMissing(module, package); !why.empty()) {
        // A skip in SetUp keeps the test body from running, so a missing module does not count as
        // a failure.
        GTEST_SKIP() << why;
      }
    }
  }
};

TEST_F(InteropTest, TablesOfPythonDbfArePurgedAndReadBackByBothTools) {
  for (const std::string kind : {"plain", "memo"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    bool ok = false;
    std::set<int> marked;
    // The script prints the numbers of the marked records, one to a line, counted from 1.
    for (const std::string& line : Lines(Python("make " + kind + " " + dir.path(), &ok))) {
      marked.insert(std::stoi(line));
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(marked.size(), 4u);
    const std::string table_before = ReadWholeFile(dir.File("agendas.dbf"));
    const std::string memo_before = ReadWholeFile(dir.File("agendas.dbt"));
    EXPECT_EQ(static_cast<uint8_t>(table_before[0]), kind == "memo" ? 0x83 : 0x03);
    EXPECT_EQ(memo_before.empty(), kind == "plain");
    const ToolView before = Dump(dir.path());
    ASSERT_EQ(before.dbf_values.size(), 8u);
    // With nothing deleted yet, dbfread_live lists the records in file order, so the loop below
    // can index it by record.
    ASSERT_TRUE(before.dbfread_deleted.empty());

    CommandResult result = RunCommand(dir.path(), {});

    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{BannerLine(), "4 records deleted.",
                                        "These records will be removed with the next pack "
                                        "operation."}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);

    const ToolView after = Dump(dir.path());
    // python3-dbf lists deleted records as well, so this covers the values of the purged ones.
    EXPECT_EQ(after.dbf_values, before.dbf_values);
    std::vector<bool> expected_deleted;
    std::vector<std::string> expected_live, expected_gone;
    for (size_t i = 0; i < before.dbf_values.size(); ++i) {
      // Index 2 is record 3, hence the + 1.
      bool is_marked = marked.count(static_cast<int>(i) + 1) != 0;
      expected_deleted.push_back(is_marked);
      (is_marked ? expected_gone : expected_live).push_back(before.dbfread_live[i]);
    }
    EXPECT_EQ(after.dbf_deleted, expected_deleted);
    EXPECT_EQ(after.dbfread_live, expected_live);
    EXPECT_EQ(after.dbfread_deleted, expected_gone);

    // Byte for byte: the flag of each marked record, nothing else; the memo
    // file untouched.
    std::string expected_table = table_before;
    // A dBASE header holds its own length at byte 8 and the record length at byte 10.
    const uint32_t header_length = Word(table_before, 8);
    const uint32_t record_length = Word(table_before, 10);
    for (int n : marked) {
      // The flag is the first byte of a record: with a header of 97 bytes and records of 31,
      // record 3 has its flag at 97 + 2 * 31 = 159.
      expected_table.at(header_length + static_cast<uint32_t>(n - 1) * record_length) = '*';
    }
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbf")), expected_table);
    // For the plain table both sides are empty, so a memo file with content created by the purge
    // would fail here.
    EXPECT_EQ(ReadWholeFile(dir.File("agendas.dbt")), memo_before);
  }
}

}  // namespace
}  // namespace agenda::testing
