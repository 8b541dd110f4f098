// Ownership when a caller forgets the close: a long-running program that
// opens tables and drops them without DBFDone or DBFCloseFiles gives back
// every descriptor, lock and share slot all the same, so that neither it nor
// any station runs out of the 100 slots. Linux only (/proc, forked stations).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/error_object.h"
#include "file/locking.h"
#include "platform/native_dos_services.h"
#include "platform/program_heap.h"
#include "purge/exit_status.h"
#include "purge/purge_run.h"
#include "table/dbf_table.h"
#include "table/engine_context.h"
#include "tests/doubles/forked_child.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"
#include "tests/purge_command_support.h"
#include "tests/support/other_station.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {
namespace {

// The share slots another station can take at once: each slot's byte locked
// by a forked process with one attempt, all of them held together.
int FreeSlotsSeenByAnotherStation(const std::string& path) {
  ForkedChild station([&](ForkedChild&) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 255;
    int taken = 0;
    for (int slot = 0; slot < kShareSlots; ++slot) {
      if (LockBytes(fd, kShareSlotOffset + static_cast<uint32_t>(slot), 1, F_WRLCK)) ++taken;
    }
    return taken;
  });
  return station.Wait();
}

// With a memo file too (version 83h): the table holds two files, each with
// a handle and a share slot of its own.
class ForgottenCloseTest : public ::testing::TestWithParam<bool> {};

TEST_P(ForgottenCloseTest, TwoHundredTablesDroppedWithoutACloseLeaveNoDescriptorAndNoSlot) {
  const bool memo = GetParam();
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  TableBuilder table = TableBuilder({{"KIND", 'C', 10}, {"SUBJECT", 'C', 20}})
                           .Record({"call", "a"})
                           .Record({"**********", "b"})
                           .Record({"visit", "c"});
  if (memo) {
    table.Version(0x83);
    WriteWholeFile(dir.File("agendas.dbt"), MemoFileBytes(1));
  }
  table.WriteTo(dir.File("agendas.dbf"));
  NativeDosServices dos;
  ProgramHeap heap;
  RecordingMessageBox box;

  const int descriptors_before = OpenHandleCount();
  {
    EngineContext context;
    context.InstallErrorObject(CreateErrorObject(heap, box));
    StartTableEngine(&context);
    for (int i = 0; i < 200; ++i) {
      std::unique_ptr<DBFTable> dropped =
          DBFTable::DBFInit(context, dos, heap, "agendas", "", nullptr, nullptr);
      // A slot held by every earlier table would run out at the 101st.
      ASSERT_EQ(dropped->ErrorCode(), 0) << "table " << i + 1;
      ASSERT_EQ(dropped->RecordNumber(), 1);
      ASSERT_EQ(dropped->MemoObject() != nullptr, memo);
    }
  }
  EXPECT_EQ(OpenHandleCount(), descriptors_before);
  EXPECT_EQ(FreeSlotsSeenByAnotherStation(dir.File("agendas.dbf")), kShareSlots);
  if (memo) {
    EXPECT_EQ(FreeSlotsSeenByAnotherStation(dir.File("agendas.dbt")), kShareSlots);
  }

  // A purge in the same process finds every slot and leaves none behind.
  RecordingConsole console;
  PurgeEnvironment env{dos, heap, console, box};
  EXPECT_EQ(RunPurge(env), kExitSuccess);
  ASSERT_GE(console.lines.size(), 2u);
  EXPECT_EQ(console.lines[1], "1 records deleted.");
  EXPECT_EQ(OpenHandleCount(), descriptors_before);
  EXPECT_EQ(FreeSlotsSeenByAnotherStation(dir.File("agendas.dbf")), kShareSlots);
  if (memo) {
    EXPECT_EQ(FreeSlotsSeenByAnotherStation(dir.File("agendas.dbt")), kShareSlots);
  }
}

INSTANTIATE_TEST_SUITE_P(TableAndMemo, ForgottenCloseTest, ::testing::Bool());

}  // namespace
}  // namespace agenda::testing
