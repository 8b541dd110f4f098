// Opens the table named on the command line through the engine, shared as
// every station opens it, and prints how many records it holds and how many
// of them are marked deleted.

#include <cstdio>
#include <memory>

#include "platform/native_dos_services.h"
#include "platform/program_heap.h"
#include "table/dbf_table.h"
#include "table/engine_context.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: count_records TABLE\n");
    return 2;
  }
  agenda::EngineContext context;
  agenda::StartTableEngine(&context);
  agenda::NativeDosServices dos;
  agenda::ProgramHeap heap;
  std::unique_ptr<agenda::DBFTable> table =
      agenda::DBFTable::DBFInit(context, dos, heap, argv[1], "", nullptr, nullptr);
  if (table->ErrorCode() != 0) {
    std::fprintf(stderr, "count_records: open failed with %d\n", table->ErrorCode());
    return 1;
  }
  long deleted = 0;
  agenda::Real48 step;
  agenda::Real48::FromDouble(1.0, &step);
  if (table->DBFRecordCount() > 0) table->DBFGoTop();
  while (table->DBFRecordCount() > 0 && !table->AtEOF()) {
    if (table->HoldsCurrentRecord() && table->SavedRecord()[0] == '*') ++deleted;
    table->DBFSkip(step);
  }
  std::printf("%d records, %ld deleted\n", table->DBFRecordCount(), deleted);
  const int16_t closed = table->DBFCloseFiles();
  return closed == 0 ? 0 : 1;
}
