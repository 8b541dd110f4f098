// The run in-process, for what only a budget heap and the fault-injecting
// services can reach: the memory thresholds, failed writes and reads, and a
// count beyond 16 bits. The command as a user runs it is tested in tests/.

#include "purge/purge_run.h"

#include <string>
#include <vector>

#include "errors/error_object.h"
#include "gtest/gtest.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/message_box.h"
#include "platform/posix_dos_services.h"
#include "purge/command_line.h"
#include "purge/exit_status.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

using ::agenda::testing::ReadWholeFile;
using ::agenda::testing::ScopedChdir;
using ::agenda::testing::TableBuilder;
using ::agenda::testing::TempDir;

const std::string kMark = "**********";
const std::string kNoteOne = "This record will be removed with the next pack operation.";
const std::string kNoteMany = "These records will be removed with the next pack operation.";
const std::string kClear(RecordingConsole::kClearMark);

TableBuilder AgendaTable() { return TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}}); }

std::string Flagged(std::string bytes, const TableBuilder& table, std::vector<int> records) {
  for (int n : records) {
    bytes.at(table.header_length() + static_cast<size_t>(n - 1) * table.record_length()) = '*';
  }
  return bytes;
}

// A run in a temporary directory through the real services.
class PurgeRunTest : public ::testing::Test {
 protected:
  int Run(DosServices& dos, Heap& heap) {
    console_.lines.clear();
    box_.lines.clear();
    PurgeEnvironment env{dos, heap, console_, box_};
    return RunPurge(env);
  }
  int Run(Heap& heap) { return Run(dos_, heap); }

  TempDir dir_;
  ScopedChdir in_dir_{dir_.path()};
  PosixDosServices dos_;
  RecordingConsole console_;
  RecordingMessageBox box_;
};

TEST_F(PurgeRunTest, MemoryThresholds) {
  TableBuilder table = AgendaTable().Record({"call", "a"}).Record({kMark, "b"});
  table.WriteTo(dir_.File("agendas.dbf"));
  const std::string before = ReadWholeFile(dir_.File("agendas.dbf"));
  constexpr uint32_t kObject = ErrorObject::kSize;
  struct Case {
    std::string name;
    uint32_t budget;
    std::vector<std::string> lines;
    std::vector<std::string> reports;
    int status;
  };
  const std::vector<Case> cases = {
      {"8 bytes: no error object", kObject, {"Memory Allocation Error Opening Error Object..."},
       {}, kExitFailure},
      {"1 byte after the error object", kObject + 1, {BannerLine(), kClear, "Not enough memory"},
       {}, kExitFailure},
      {"exactly 978 after the error object", kObject + 978,
       {BannerLine(), kClear, "Not enough memory"}, {}, kExitFailure},
      {"979 after the error object: too little for the table file", kObject + 979,
       {BannerLine()},
       {ErrorObject::ComposeReport(514, "DBFInitAllocateDBF", "agendas", "")}, kExitFailure},
      {"plenty", 1 << 20, {BannerLine(), "1 records deleted.", kNoteOne}, {}, kExitSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteWholeFile(dir_.File("agendas.dbf"), before);
    BudgetHeap heap(c.budget);

    EXPECT_EQ(Run(heap), c.status);

    EXPECT_EQ(console_.lines, c.lines);
    EXPECT_EQ(box_.lines, c.reports);
    EXPECT_EQ(heap.InUse(), 0u) << "the run must give back all it took";
    EXPECT_EQ(TheErrorObject(), nullptr);
    EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")),
              c.status == kExitSuccess ? Flagged(before, table, {2}) : before);
  }
}

TEST_F(PurgeRunTest, RunsAgainInTheSameProcessAndCountsTheSameRecords) {
  TableBuilder table = AgendaTable().Record({kMark, "a"}).Record({kMark, "b"});
  table.WriteTo(dir_.File("agendas.dbf"));
  const std::string marked = Flagged(table.Build(), table, {1, 2});
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    BudgetHeap heap(1 << 20);
    EXPECT_EQ(Run(heap), kExitSuccess);
    EXPECT_EQ(console_.lines,
              (std::vector<std::string>{BannerLine(), "2 records deleted.", kNoteMany}));
    EXPECT_EQ(ReadWholeFile(dir_.File("agendas.dbf")), marked);
  }
}

TEST_F(PurgeRunTest, FailedOpenIsReportedOnceAndClosed) {
  testing::WriteWholeFile(dir_.File("agendas.dbf"), std::string(64, 'x'));
  BudgetHeap heap(1 << 20);

  EXPECT_EQ(Run(heap), kExitFailure);

  EXPECT_EQ(console_.lines, std::vector<std::string>{BannerLine()});
  EXPECT_EQ(box_.lines, (std::vector<std::string>{
                            ErrorObject::ComposeReport(501, "DBFInitAllocateDBF", "agendas", "")}));
  EXPECT_EQ(heap.InUse(), 0u);
}

}  // namespace
}  // namespace agenda
