// Reads every record of a 1,000,000-record table (record length 100) in
// shared mode, each read bracketed by the record lock and unlock, and the
// same work as a plain loop of system calls (OFD lock, pread, OFD unlock).
// Prints both times and their ratio; the goal is at most 1.25.
//
// table_file_bench [records] [rounds]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file/locking.h"
#include "file/table_file.h"
#include "platform/posix_dos_services.h"
#include "tests/doubles/budget_heap.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda {
namespace {

constexpr uint16_t kRecordLength = 100;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The table: one "C" field of 99 characters, records "record n".
void WriteTable(const std::string& path, int32_t records) {
  testing::TableBuilder table({{"TEXT", 'C', kRecordLength - 1, 0}});
  table.HeaderRecordCount(records).NoEndMark();
  std::string bytes = table.Build();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::string record(kRecordLength, ' ');
  for (int32_t n = 1; n <= records; ++n) {
    std::string text = "record " + std::to_string(n);
    record.replace(1, text.size(), text);
    std::fwrite(record.data(), 1, record.size(), out);
  }
  std::fclose(out);
}

// The engine: DBFFile in shared mode, lock, read, unlock per record.
double EngineRound(const std::string& path, int32_t records, uint64_t* checksum) {
  PosixDosServices dos;
  BudgetHeap heap(1 << 20);
  auto file = DBFFile::DBFFileOpen(dos, heap, path, OpenMode::kShared, kOpenReadWriteDenyNone);
  if (file->ErrorCode() != 0 || file->NrRecs() != records) {
    std::fprintf(stderr, "open failed: %d\n", file->ErrorCode());
    std::exit(1);
  }
  std::vector<uint8_t> record(kRecordLength);
  int16_t deleted = 0;
  uint64_t sum = 0;
  Clock::time_point start = Clock::now();
  for (int32_t n = 1; n <= records; ++n) {
    if (file->LockRecordRange(n, 1, kLockWait) == 0) {
      if (file->ReadRecord(n, record.data(), &deleted) != 0) std::exit(2);
    }
    if (file->LockRecordRange(n, 1, kUnlock) != 0) std::exit(3);
    sum += record[kRecordLength - 1] + record[8] + static_cast<uint64_t>(deleted);
  }
  double seconds = Seconds(start);
  DBFFile::DBFFileClose(file);
  *checksum = sum;
  return seconds;
}

// The floor: the same three system calls per record and nothing else.
double PlainRound(const std::string& path, int32_t records, uint32_t header_length,
                  uint64_t* checksum) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) std::exit(4);
  std::vector<uint8_t> record(kRecordLength);
  uint64_t sum = 0;
  Clock::time_point start = Clock::now();
  for (int32_t n = 1; n <= records; ++n) {
    const off_t offset =
        static_cast<off_t>(header_length) + static_cast<off_t>(n - 1) * kRecordLength;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = kRecordLength;
    if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) std::exit(5);
    if (pread(fd, record.data(), kRecordLength, offset) != kRecordLength) std::exit(6);
    lock.l_type = F_UNLCK;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) std::exit(7);
    sum += record[kRecordLength - 1] + record[8] + (record[0] == ' ' ? 0u : 1u);
  }
  double seconds = Seconds(start);
  close(fd);
  *checksum = sum;
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace
}  // namespace agenda

int main(int argc, char** argv) {
  using namespace agenda;
  const int32_t records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  testing::TempDir dir;
  const std::string path = dir.File("BENCH.DBF");
  WriteTable(path, records);
  const uint32_t header_length = 32 + 32 + 1;

  // One pass each first, so that both find the file in the page cache.
  uint64_t engine_sum = 0;
  uint64_t plain_sum = 0;
  EngineRound(path, records, &engine_sum);
  PlainRound(path, records, header_length, &plain_sum);
  if (engine_sum != plain_sum) {
    std::fprintf(stderr, "the two loops read different bytes\n");
    return 1;
  }
  std::vector<double> engine;
  std::vector<double> plain;
  for (int round = 0; round < rounds; ++round) {
    engine.push_back(EngineRound(path, records, &engine_sum));
    plain.push_back(PlainRound(path, records, header_length, &plain_sum));
  }
  const double e = Median(engine);
  const double p = Median(plain);
  std::printf("records            %d (record length %u), %d rounds, medians\n", records,
              unsigned{kRecordLength}, rounds);
  std::printf("table file         %.3f s  (%.0f ns per record)\n", e, e * 1e9 / records);
  std::printf("plain system calls %.3f s  (%.0f ns per record)\n", p, p * 1e9 / records);
  std::printf("ratio              %.3f  (goal: at most 1.25)\n", e / p);
  return e / p <= 1.25 ? 0 : 1;
}
