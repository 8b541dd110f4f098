// protocol_floor: the least work that the agenda table's lock protocol
// allows for a purge of agendas.dbf in the current directory. It is the
// yardstick of the benchmark, not a tool: no error report, no record image,
// no conversions.
//
// Open: the file read-write; the share test and a share slot; the NrRecs
// bytes locked around the header read; the descriptors in one read.
// Per record: an open-file-description lock of exactly its bytes (waiting),
// one pread, the unlock. Per marked record, twice (the mark and the
// write-back the engine makes at the next move): lock, pwrite, fsync, unlock.
// Prints the count as the purge does and exits 0, or 1 on any failure.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr off_t kShareTestByte = 0x7FFF0065;
constexpr off_t kFirstShareSlot = 0x7FFF0001;
constexpr int kShareSlots = 100;

bool Lock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool ReadExactly(int fd, unsigned char* into, size_t size, off_t at) {
  for (;;) {
    ssize_t n = pread(fd, into, size, at);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(size);
  }
}

bool WriteExactly(int fd, const unsigned char* from, size_t size, off_t at) {
  for (;;) {
    ssize_t n = pwrite(fd, from, size, at);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(size);
  }
}

uint32_t LittleEndian(const unsigned char* at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main() {
  int fd = open("agendas.dbf", O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail("agendas.dbf");

  if (!Lock(fd, F_WRLCK, kShareTestByte, 1, false) ||
      !Lock(fd, F_UNLCK, kShareTestByte, 1, false)) {
    return Fail("share test");
  }
  int slot = 0;
  while (slot < kShareSlots && !Lock(fd, F_WRLCK, kFirstShareSlot + slot, 1, false)) ++slot;
  if (slot == kShareSlots) return Fail("share slot");

  unsigned char header[32];
  if (!Lock(fd, F_WRLCK, 4, 4, true)) return Fail("header lock");
  bool header_read = ReadExactly(fd, header, sizeof header, 0);
  if (!Lock(fd, F_UNLCK, 4, 4, false) || !header_read) return Fail("header");
  int64_t records = static_cast<int32_t>(LittleEndian(header + 4, 4));
  off_t header_length = LittleEndian(header + 8, 2);
  size_t record_length = LittleEndian(header + 10, 2);
  if (record_length == 0 || record_length > 65535) return Fail("record length");

  // The descriptor area in one read, as the engine reads it; only the first
  // descriptor matters: a C field of width 10 is the only one that can match.
  static unsigned char descriptors[8224];
  ssize_t got = pread(fd, descriptors, sizeof descriptors, 32);
  bool can_match = got >= 32 && descriptors[0] != 0x0D && descriptors[11] == 'C' &&
                   descriptors[16] == 10 && record_length >= 11;

  static unsigned char record[65536];
  int64_t count = 0;
  for (int64_t n = 1; n <= records; ++n) {
    off_t at = header_length + static_cast<off_t>(n - 1) * static_cast<off_t>(record_length);
    off_t length = static_cast<off_t>(record_length);
    if (!Lock(fd, F_WRLCK, at, length, true)) return Fail("record lock");
    bool read = ReadExactly(fd, record, record_length, at);
    if (!Lock(fd, F_UNLCK, at, length, false) || !read) return Fail("record read");
    if (!can_match || std::memcmp(record + 1, "**********", 10) != 0) continue;
    ++count;
    record[0] = '*';
    for (int write = 0; write < 2; ++write) {
      if (!Lock(fd, F_WRLCK, at, length, true)) return Fail("record lock");
      bool written = WriteExactly(fd, record, record_length, at) && fsync(fd) == 0;
      if (!Lock(fd, F_UNLCK, at, length, false) || !written) return Fail("record write");
    }
  }
  std::printf("%lld records deleted.\n", static_cast<long long>(count));
  return 0;
}
