// The command under systemd, whose standard error is a stream to the journal
// (JOURNAL_STREAM names its device and inode): each line there starts with
// its priority, so that "journalctl -p err" finds a failed run. Everywhere
// else (the variable unset, or naming another file, as for a program whose
// standard error a service redirected) the lines are as always.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/purge_command_support.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

enum class Journal { kUnset, kStandardError, kOtherFile };

// Sets JOURNAL_STREAM in the child just before the exec, when its standard
// error is the file the command's lines go to.
bool SetJournalStream(Journal journal) {
  if (journal == Journal::kUnset) return unsetenv("JOURNAL_STREAM") == 0;
  struct stat error = {};
  if (fstat(STDERR_FILENO, &error) != 0) return false;
  const auto inode =
      static_cast<unsigned long long>(error.st_ino) + (journal == Journal::kOtherFile ? 1 : 0);
  const std::string value =
      std::to_string(static_cast<unsigned long long>(error.st_dev)) + ":" + std::to_string(inode);
  return setenv("JOURNAL_STREAM", value.c_str(), 1) == 0;
}

// The lines of text, each with prefix in front.
std::string Prefixed(const std::string& text, const std::string& prefix) {
  std::string prefixed;
  for (const std::string& line : Lines(text)) prefixed += prefix + line + "\n";
  return prefixed;
}

const std::string kMark = "**********";

// Each kind of line standard error carries: a report, the long wait's
// notice, the line that says standard output's lines went nowhere, a usage
// error, the refusal of standard output into the table. Run as always, then with standard error the
// journal, then with the variable naming another file: the journal's lines are the same lines, each
// after its priority, and standard output is the same every time.
TEST(JournalPriorityTest, StandardErrorLinesCarryTheirPriorityOnlyInTheJournal) {
  struct Case {
    std::string name;
    bool memo_table;  // a table with memo fields and no memo file: the open reports it
    std::vector<std::string> args;
    std::string stdout_path;  // "table": into agendas.dbf itself, which is refused
    std::string priority;
    std::string err_holds;  // in the lines of an ordinary run
  };
  const std::vector<Case> cases = {
      {"report", true, {}, "", "<3>", " Error: "},
      {"lost output", false, {}, "/dev/full", "<3>", "write error on standard output"},
      {"usage error", false, {"--bogus"}, "", "<3>", "Usage: agenda-purge"},
      {"output into the table", false, {}, "table", "<3>", "standard output goes into AGENDAS.DBF"},
      {"long wait", false, {"--wait-limit=1"}, "", "<4>", "waiting at record 2 for "},
  };
  const TableBuilder table = TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 10}})
                                 .Record({kMark, "one"})
                                 .Record({kMark, "two"})
                                 .Record({"call", "three"});
  // The notice at once, while record 2 is held past the wait limit.
  setenv("AGENDA_PURGE_WAIT_NOTICE_MS", "0", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](Journal journal) {
      TempDir dir;
      const std::string path = dir.File("agendas.dbf");
      WriteWholeFile(path, c.memo_table ? MarkedMemoTable().Build() : table.Build());
      std::optional<HeldRecord> station;
      if (c.priority == "<4>") station.emplace(path, table, 2);
      Launch launch;
      launch.stdout_path = c.stdout_path == "table" ? path : c.stdout_path;
      launch.in_child = [journal] { return SetJournalStream(journal); };
      return RunCommand(dir.path(), c.args, launch);
    };
    const CommandResult plain = run(Journal::kUnset);
    ASSERT_NE(plain.err.find(c.err_holds), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find('<'), std::string::npos) << plain.err;

    const CommandResult journal = run(Journal::kStandardError);
    EXPECT_EQ(journal.err, Prefixed(plain.err, c.priority));
    EXPECT_EQ(journal.out, plain.out);
    EXPECT_EQ(journal.status, plain.status);

    const CommandResult elsewhere = run(Journal::kOtherFile);
    EXPECT_EQ(elsewhere.err, plain.err);
    EXPECT_EQ(elsewhere.out, plain.out);
  }
  unsetenv("AGENDA_PURGE_WAIT_NOTICE_MS");
}

}  // namespace
}  // namespace agenda::testing
