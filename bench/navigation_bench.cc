// Walks a table of 1,000,000 records with DBFGoTop and DBFSkip by 1 in
// shared mode, as the purge does without marks, and sets it against the
// plain loop that any shared reader must make: per record an
// open-file-description lock, one pread, the unlock. The walk adds the
// record image, its conversions and the change test of the write-back.
// Goal: the walk takes no more than 1.3 times the plain loop.
//
//   build-bench/bin/navigation_bench [records] [rounds]
//
// Prints the best time of each over the rounds (run alternately, so that
// both see the same page cache), per record and as a ratio.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_dos_services.h"
#include "platform/program_heap.h"
#include "table/dbf_table.h"
#include "tests/doubles/memory_dos_services.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"
#include "util/real48.h"

namespace agenda {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMark = "**********";

// The agenda table's fields: C10, D, N8.2, L, M10 (38-byte records), none
// of them marked.
std::string BuildTable(int32_t records) {
  testing::TableBuilder builder({{"TEXT", 'C', 10, 0},
                                 {"DAY", 'D', 8, 0},
                                 {"AMOUNT", 'N', 8, 2},
                                 {"DONE", 'L', 1, 0},
                                 {"NOTES", 'M', 10, 0}});
  char text[64];
  for (int32_t i = 0; i < records; ++i) {
    std::snprintf(text, sizeof text, " entry%05d19%02d%02d%02d%8.2f%c%10d", i % 100000, 30 + i % 70,
                  1 + i % 12, 1 + i % 28, (i % 100000) / 100.0, i % 2 == 0 ? 'T' : 'F',
                  i % 5 == 0 ? i : 0);
    builder.RawRecord(std::string(text, 38));
  }
  return builder.Build();
}

uint16_t Word(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

// The floor: lock, pread, unlock per record, and the same look at the first
// field. Returns the marks seen (none), or -1 on a failure.
int64_t PlainLoop(const char* path) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t header[32];
  if (pread(fd, header, sizeof header, 0) != 32) return -1;
  int32_t count;
  std::memcpy(&count, header + 4, 4);
  const uint32_t header_length = Word(header + 8);
  const uint32_t record_length = Word(header + 10);
  std::vector<uint8_t> record(record_length);
  int64_t marks = 0;
  for (int32_t n = 1; n <= count; ++n) {
    off_t at = static_cast<off_t>(header_length + static_cast<uint64_t>(n - 1) * record_length);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = record_length;
    if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) return -1;
    if (pread(fd, record.data(), record_length, at) != static_cast<ssize_t>(record_length)) {
      return -1;
    }
    lock.l_type = F_UNLCK;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return -1;
    if (std::memcmp(record.data() + 1, kMark.data(), kMark.size()) == 0) ++marks;
  }
  close(fd);
  return marks;
}

// The engine's walk, as the purge makes it (the open's go-top, then skips).
int64_t EngineWalk(DosServices& dos, int32_t expected) {
  ProgramHeap heap;
  EngineContext context;
  StartTableEngine(&context);
  uint8_t* image = nullptr;
  std::unique_ptr<DBFTable> table =
      DBFTable::DBFInit(context, dos, heap, "agendas", "", nullptr, &image);
  if (table->ErrorCode() != 0 || !table->Shared()) return -1;
  Real48 one;
  Real48::FromDouble(1.0, &one);
  int64_t marks = 0;
  int32_t visited = 0;
  while (!table->AtEOF()) {
    ++visited;
    if (image[1] == kMark.size() && std::memcmp(image + 2, kMark.data(), kMark.size()) == 0) {
      ++marks;
    }
    table->DBFSkip(one);
  }
  const int16_t result = table->DBFDone();
  if (result != 0 || visited != expected) return -1;
  return marks;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace
}  // namespace agenda

int main(int argc, char** argv) {
  using agenda::Clock;
  const int32_t records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  agenda::testing::TempDir dir;
  agenda::testing::ScopedChdir here(dir.path());
  agenda::testing::WriteWholeFile(dir.File("agendas.dbf"), agenda::BuildTable(records));

  agenda::PosixDosServices posix;
  // One walk of each first, so that both start from a warm page cache.
  if (agenda::PlainLoop("agendas.dbf") != 0 || agenda::EngineWalk(posix, records) != 0) {
    std::fprintf(stderr, "navigation_bench: a walk failed\n");
    return 1;
  }
  Clock::duration plain = Clock::duration::max();
  Clock::duration engine = Clock::duration::max();
  for (int r = 0; r < rounds; ++r) {
    Clock::time_point t0 = Clock::now();
    agenda::PlainLoop("agendas.dbf");
    Clock::time_point t1 = Clock::now();
    agenda::EngineWalk(posix, records);
    Clock::time_point t2 = Clock::now();
    plain = std::min(plain, t1 - t0);
    engine = std::min(engine, t2 - t1);
  }

  // The engine's own share: the same walk over files in memory, where a
  // lock or a read is no system call.
  agenda::MemoryDosServices memory;
  memory.log().SetEnabled(false);
  memory.SetFileSizeLimit(UINT32_MAX);
  memory.AddFile("AGENDAS.DBF", agenda::testing::ReadWholeFile(dir.File("agendas.dbf")));
  Clock::duration in_memory = Clock::duration::max();
  for (int r = 0; r < rounds; ++r) {
    Clock::time_point t0 = Clock::now();
    if (agenda::EngineWalk(memory, records) != 0) {
      std::fprintf(stderr, "navigation_bench: the walk in memory failed\n");
      return 1;
    }
    in_memory = std::min(in_memory, Clock::now() - t0);
  }

  const double p = agenda::Seconds(plain);
  const double e = agenda::Seconds(engine);
  const double m = agenda::Seconds(in_memory);
  std::printf("records            %d (best of %d rounds)\n", records, rounds);
  std::printf("plain loop         %.3f s  %.0f ns/record\n", p, 1e9 * p / records);
  std::printf("DBFGoTop/DBFSkip   %.3f s  %.0f ns/record\n", e, 1e9 * e / records);
  std::printf("  (in memory       %.3f s  %.0f ns/record: the engine without system calls)\n", m,
              1e9 * m / records);
  std::printf("ratio              %.2f (goal: at most 1.30)\n", e / p);
  return e / p <= 1.3 ? 0 : 2;
}
