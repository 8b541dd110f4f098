// What the DOS services add to the record protocol: lock a 100-byte record,
// read it, unlock it, through PosixDosServices, against the same three
// system calls (F_OFD_SETLK, pread, F_OFD_SETLK) made directly on the same
// file, in one run. Both loops run in alternating rounds, so drift of the
// machine falls on both alike; the medians of the rounds are compared.
//
//   platform_bench [rounds] [operations per round]
//
// Ends with 0 when the layer adds at most 10%, with 1 otherwise.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix_dos_services.h"

namespace {

// A 32-byte header, two 32-byte descriptors and one end byte: 32 + 64 + 1 = 97. Only the offsets
// depend on it, since the file itself is filled with blanks.
constexpr uint32_t kHeaderLength = 97;  // a table of two fields
constexpr uint32_t kRecordLength = 100;
constexpr uint32_t kRecords = 64;
constexpr double kTarget = 1.10;

uint64_t checksum = 0;  // keeps the reads from being optimised away

// The index wraps after 64 records, so i = 65 gives record 1 at 97 + 100 = 197. The last record
// ends at byte 6497, inside the 6498 bytes written by main, so no read comes up short.
uint32_t RecordOffset(uint32_t i) { return kHeaderLength + (i % kRecords) * kRecordLength; }

// The lock request does not wait: a record locked elsewhere makes the step fail instead of adding
// waiting time to the measurement.
bool Direct(int fd, uint32_t i) {
  const uint32_t offset = RecordOffset(i);
  struct flock lock;
  // Open-file-description locks require l_pid to be 0, otherwise fcntl refuses the request.
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = kRecordLength;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return false;
  unsigned char record[kRecordLength];
  if (pread(fd, record, kRecordLength, offset) != kRecordLength) return false;
  checksum += record[i % kRecordLength];
  lock.l_type = F_UNLCK;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool Layer(agenda::DosServices& dos, agenda::DosHandle handle, uint32_t i) {
  const uint32_t offset = RecordOffset(i);
  if (dos.LockRegion(handle, offset, kRecordLength) != 0) return false;
  unsigned char record[kRecordLength];
  uint32_t done = 0;
  // Read takes no offset, unlike pread in Direct, so the position has to be set before it.
  if (dos.Seek(handle, offset) != 0) return false;
  if (dos.Read(handle, record, kRecordLength, &done) != 0 || done != kRecordLength) return false;
  checksum += record[i % kRecordLength];
  return dos.UnlockRegion(handle, offset, kRecordLength) == 0;
}

// Any failed step ends the program with status 2, keeping it distinct from the 1 of a missed
// target. The caller must pass at least one operation, because the elapsed time is divided by the
// count.
template <typename Step>
double NanosecondsPerOperation(uint32_t operations, Step step) {
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < operations; ++i) {
    if (!step(i)) {
      std::fprintf(stderr, "platform_bench: a call failed\n");
      std::exit(2);
    }
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / operations;
}

// Sorts its own copy, so the caller's values keep their round order. An even count averages the
// middle two: 1, 2, 3, 10 gives 2.5. The list must not be empty, which main ensures by refusing
// rounds below 1.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  const int operations = argc > 2 ? std::atoi(argv[2]) : 100000;
  if (rounds <= 0 || operations <= 0) {
    std::fprintf(stderr, "usage: platform_bench [rounds] [operations per round]\n");
    return 2;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/platform-bench-XXXXXX";
  // mkstemp replaces the X's in place, so from here on path names the real file, as the open and
  // the unlink below need.
  int fd = mkstemp(path.data());
  if (fd < 0) {
    std::perror("platform_bench: mkstemp");
    return 2;
  }
  std::vector<unsigned char> table(kHeaderLength + kRecords * kRecordLength + 1, ' ');
  if (write(fd, table.data(), table.size()) != static_cast<ssize_t>(table.size())) return 2;

  agenda::PosixDosServices dos;
  agenda::DosHandle handle = agenda::kInvalidHandle;
  if (dos.Open(path, agenda::kOpenReadWriteDenyNone, &handle) != 0) {
    std::fprintf(stderr, "platform_bench: cannot open %s\n", path.c_str());
    return 2;
  }

  const uint32_t n = static_cast<uint32_t>(operations);
  auto direct = [&](uint32_t i) { return Direct(fd, i); };
  auto layer = [&](uint32_t i) { return Layer(dos, handle, i); };
  // The timings are dropped. The + 1 keeps the count above zero when n is below 10.
  NanosecondsPerOperation(n / 10 + 1, direct);  // warm-up
  NanosecondsPerOperation(n / 10 + 1, layer);

  std::vector<double> direct_ns;
  std::vector<double> layer_ns;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double d;
    double l;
    // Swapping the order each round keeps either loop from always running second.
    if (round % 2 == 0) {
      d = NanosecondsPerOperation(n, direct);
      l = NanosecondsPerOperation(n, layer);
    } else {
      l = NanosecondsPerOperation(n, layer);
      d = NanosecondsPerOperation(n, direct);
    }
    direct_ns.push_back(d);
    layer_ns.push_back(l);
    ratios.push_back(l / d);
  }

  dos.Close(handle);
  close(fd);
  unlink(path.c_str());

  const double direct_median = Median(direct_ns);
  const double layer_median = Median(layer_ns);
  // Each ratio pairs two neighbouring timings, so a slow round cancels out. Rounds of 100/110,
  // 200/210 and 100/130 ns give 1.10 here, while dividing the medians would give 1.30.
  const double ratio = Median(ratios);
  std::printf("lock + read + unlock of a %u-byte record, %d rounds of %d\n", kRecordLength, rounds,
              operations);
  std::printf("  direct system calls  %8.1f ns  (best %.1f)\n", direct_median,
              *std::min_element(direct_ns.begin(), direct_ns.end()));
  std::printf("  PosixDosServices     %8.1f ns  (best %.1f)\n", layer_median,
              *std::min_element(layer_ns.begin(), layer_ns.end()));
  std::printf("  layer / direct       %8.3f  (median of the rounds' ratios; target <= %.2f)\n",
              ratio, kTarget);
  std::printf("  %s\n", ratio <= kTarget ? "within target" : "OVER TARGET");
  // This use makes the sum observable. Every byte read is a blank, adding 32, so the sum is never
  // 1 and nothing is printed.
  if (checksum == 1) std::printf(" ");
  return ratio <= kTarget ? 0 : 1;
}
