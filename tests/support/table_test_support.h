#ifndef AGENDA_TESTS_SUPPORT_TABLE_TEST_SUPPORT_H_
#define AGENDA_TESTS_SUPPORT_TABLE_TEST_SUPPORT_H_

// For the table tests: a table file in a temporary directory opened through
// the real DOS services, the error box that records reports, and readers for
// the slots of the record image. Header only; not part of any library.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "errors/error_object.h"
#include "platform/heap.h"
#include "platform/native_dos_services.h"
#include "table/dbf_table.h"
#include "table/engine_context.h"
#include "table/engine_context_test_peer.h"
#include "table/record_image.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/fault_dos_services.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/doubles/recording_message_box.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"
#include "util/real48.h"

namespace agenda::testing {

// The fields of the agenda examples: C10, D, N8.2, L, M10 (record length 38).
inline std::vector<FieldSpec> AgendaFields() {
  return {{"TEXT", 'C', 10, 0},
          {"DAY", 'D', 8, 0},
          {"AMOUNT", 'N', 8, 2},
          {"DONE", 'L', 1, 0},
          {"NOTES", 'M', 10, 0}};
}

inline constexpr std::string_view kMark = "**********";

// The slot of field index (0-based) in the image of table.
inline const uint8_t* SlotOf(const DBFTable& table, int index) {
  uint32_t at = 1;
  for (int i = 0; i < index; ++i) at += SlotSize(table.FieldDescriptors()[i]);
  return table.PasRec().data() + at;
}
inline uint8_t* MutableSlotOf(DBFTable& table, int index) {
  return const_cast<uint8_t*>(SlotOf(table, index));
}

// A text or date slot as its value.
inline std::string SlotText(const DBFTable& table, int index) {
  const uint8_t* slot = SlotOf(table, index);
  return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]);
}
inline double SlotNumber(const DBFTable& table, int index) {
  return Real48::FromBytes(SlotOf(table, index)).ToDouble();
}
inline void SetSlotText(DBFTable& table, int index, const std::string& text) {
  uint8_t* slot = MutableSlotOf(table, index);
  slot[0] = static_cast<uint8_t>(text.size());
  std::memcpy(slot + 1, text.data(), text.size());
}
inline void SetSlotNumber(DBFTable& table, int index, double value) {
  Real48 number;
  ASSERT_TRUE(Real48::FromDouble(value, &number));
  number.ToBytes(MutableSlotOf(table, index));
}

inline std::string Bytes(const uint8_t* bytes, size_t n) {
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

inline Real48 Count(double value) {
  Real48 count;
  Real48::FromDouble(value, &count);
  return count;
}

// A temporary directory as the working directory, the real services, a heap
// with a budget and an engine context of the test's own, its error object
// reporting into a recording box.
class TableTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBudget = 1u << 24;

  TableTest() : chdir_(dir_.path()) {}

  void SetUp() override {
    StartTableEngine(&context_);
    context_.InstallErrorObject(CreateErrorObject(error_heap_, box_));
    ASSERT_NE(context_.ErrorObject(), nullptr);
  }

  void TearDown() override {
    Close();
    EngineContextTestPeer::RemoveErrorObject(context_);
    EXPECT_EQ(error_heap_.InUse(), 0u);
    // Everything the table took from its heaps went back.
    EXPECT_EQ(heap_.InUse(), 0u);
    EXPECT_EQ(budget_.InUse(), 0u);
  }

  std::string TablePath() const { return dir_.File("agendas.dbf"); }
  void Write(const TableBuilder& builder) const { builder.WriteTo(TablePath()); }
  std::string FileBytes() const { return ReadWholeFile(TablePath()); }

  // Opens agendas.dbf as the purge does.
  void Open(Heap* heap = nullptr, DosServices* dos = nullptr) {
    image_ = nullptr;
    table_ = DBFTable::DBFInit(context_, dos != nullptr ? *dos : dos_,
                               heap != nullptr ? *heap : heap_, "agendas", "", &record_, &image_);
  }

  // DBFDone and the release of the object; the close's result.
  int16_t Close() {
    int16_t result = 0;
    if (table_ != nullptr) {
      result = table_->DBFDone();
      table_.reset();
    }
    return result;
  }

  // The stored bytes of record n (1-based) of a table built by builder.
  static std::string RecordBytes(const std::string& file, const TableBuilder& builder, int n) {
    size_t at = builder.header_length() + static_cast<size_t>(n - 1) * builder.record_length();
    return file.substr(at, builder.record_length());
  }

  TempDir dir_;
  ScopedChdir chdir_;
  NativeDosServices dos_;
  BudgetHeap heap_{kBudget};
  BudgetHeap error_heap_{1024};
  // For tests that need them; they outlive table_.
  MemoryDosServices memory_;
  FaultDosServices faults_{dos_};
  BudgetHeap budget_{0};  // SetFree gives it a budget
  RecordingMessageBox box_;
  EngineContext context_;  // outlives table_
  std::unique_ptr<DBFTable> table_;
  uint8_t* record_ = nullptr;
  uint8_t* image_ = nullptr;
};

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_TABLE_TEST_SUPPORT_H_
