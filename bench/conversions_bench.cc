// The conversions of one record between its stored text and the record
// image (an N 10.2, a D and an L field, both ways), set against one record
// read with its lock bracket through the real DOS services. The conversions
// must make no heap allocation: every operator new of this program is
// counted, and a benchmark that sees one fails.
//
//   build-bench/bin/conversions_bench

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "file/locking.h"
#include "file/table_file.h"
#include "platform/posix_dos_services.h"
#include "platform/program_heap.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"
#include "util/date_text.h"
#include "util/number_text.h"
#include "util/real48.h"
#include "util/short_text.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (p == nullptr) std::abort();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept {
  return operator new(size, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace agenda {
namespace {

// The stored fields: N 10.2, D, L, laid out as in the record after the flag.
constexpr size_t kNumberWidth = 10;
constexpr uint8_t kNumberDecimals = 2;
constexpr size_t kDateWidth = 8;
constexpr size_t kStoredLength = kNumberWidth + kDateWidth + 1;

// Their slots in the image.
struct Image {
  Real48 number;
  ShortText<10> date;
  uint8_t logical = 0;
};

// A few records, so that the branch predictor does not learn one.
constexpr const char* kRecords[] = {
    "   1234.5619951231T", "     -0.5020050607F", "      0.00        F", "  99999.9919300101T",
    "     12.5021000101Y", "123456.78920291231n", "      7.0000000000t", "   -100.0119990228f",
};
constexpr size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

void ToImage(const char* stored, Image* image) {
  image->number = TextToNumber(std::string_view(stored, kNumberWidth));
  ShortString display =
      DateToDisplay(DateSettings(), std::string_view(stored + kNumberWidth, kDateWidth));
  image->date.Assign(display.view());
  char l = stored[kNumberWidth + kDateWidth];
  image->logical = (l == 'T' || l == 't' || l == 'Y' || l == 'y') ? 1 : 0;
}

void ToStored(const Image& image, char* stored) {
  std::memset(stored, ' ', kStoredLength);
  ShortString number =
      NumberToText(image.number, static_cast<uint8_t>(kNumberWidth), kNumberDecimals);
  std::memcpy(stored, number.data(), number.size() < kNumberWidth ? number.size() : kNumberWidth);
  ShortString date = DateToStorage(DateSettings(), image.date.view());
  std::memcpy(stored + kNumberWidth, date.data(),
              date.size() < kDateWidth ? date.size() : kDateWidth);
  stored[kNumberWidth + kDateWidth] = image.logical != 0 ? 'T' : 'F';
}

void CheckNoAllocation(benchmark::State& state, uint64_t before) {
  uint64_t made = g_allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocations"] = static_cast<double>(made);
  if (made != 0) state.SkipWithError("the conversions allocated on the heap");
}

void BM_RecordTextToImage(benchmark::State& state) {
  Image image;
  size_t i = 0;
  uint64_t before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    ToImage(kRecords[i], &image);
    benchmark::DoNotOptimize(image);
    i = i + 1 == kRecordCount ? 0 : i + 1;
  }
  CheckNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordTextToImage);

void BM_RecordImageToText(benchmark::State& state) {
  Image images[kRecordCount];
  for (size_t k = 0; k < kRecordCount; ++k) ToImage(kRecords[k], &images[k]);
  char stored[kStoredLength];
  size_t i = 0;
  uint64_t before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    ToStored(images[i], stored);
    benchmark::DoNotOptimize(stored);
    i = i + 1 == kRecordCount ? 0 : i + 1;
  }
  CheckNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordImageToText);

// Both ways, as a read followed by the write-back's change test does.
void BM_RecordBothWays(benchmark::State& state) {
  Image image;
  char stored[kStoredLength];
  size_t i = 0;
  uint64_t before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    ToImage(kRecords[i], &image);
    ToStored(image, stored);
    benchmark::DoNotOptimize(stored);
    i = i + 1 == kRecordCount ? 0 : i + 1;
  }
  CheckNoAllocation(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordBothWays);

// One record of a table of record length 100 read with its lock bracket:
// lock the record, read it, unlock it, on a real file in a temporary
// directory through the POSIX DOS services.
void BM_RecordReadWithLockBracket(benchmark::State& state) {
  constexpr int32_t kTableRecords = 1000;
  testing::TempDir dir;
  testing::TableBuilder builder({{"MARK", 'C', 10, 0},
                                 {"AMOUNT", 'N', 10, 2},
                                 {"WHEN", 'D', 8, 0},
                                 {"DONE", 'L', 1, 0},
                                 {"NOTE", 'C', 70, 0}});
  for (int32_t n = 0; n < kTableRecords; ++n) {
    builder.Record({"x", "   1234.56", "19951231", "T", "note " + std::to_string(n)});
  }
  if (builder.record_length() != 100) {
    state.SkipWithError("the table's record length is not 100");
    return;
  }
  std::string path = dir.File("agendas.dbf");
  builder.WriteTo(path);

  PosixDosServices dos;
  ProgramHeap heap;
  std::unique_ptr<DBFFile> file =
      DBFFile::DBFFileOpen(dos, heap, path, OpenMode::kShared, kOpenReadWriteDenyNone);
  if (file->ErrorCode() != 0 || !file->LockingActive()) {
    state.SkipWithError("the table did not open shared");
    DBFFile::DBFFileClose(file);
    return;
  }
  uint8_t record[100];
  int16_t deleted = 0;
  int32_t n = 1;
  for (auto _ : state) {
    int16_t a = file->LockRecordRange(n, 1, kLockWait);
    int16_t b = file->ReadRecord(n, record, &deleted);
    int16_t c = file->LockRecordRange(n, 1, kUnlock);
    if ((a | b | c) != 0) {
      state.SkipWithError("a lock, read or unlock failed");
      break;
    }
    benchmark::DoNotOptimize(record);
    n = n == kTableRecords ? 1 : n + 1;
  }
  state.SetItemsProcessed(state.iterations());
  DBFFile::DBFFileClose(file);
}
BENCHMARK(BM_RecordReadWithLockBracket);

}  // namespace
}  // namespace agenda

BENCHMARK_MAIN();
