// make_bench_table: makes, restores and checks the agenda tables the purge
// benchmark runs on.
//
//   make_bench_table make PATH RECORDS MARKED_PERCENT
//   make_bench_table restore PATH RECORDS MARKED_PERCENT
//   make_bench_table verify PATH RECORDS MARKED_PERCENT
//
// Every table has the same five fields: CODE C10 (the field the purge looks
// at), DAY D8, AMOUNT N10.2, DONE L1 and NOTE C40, 70 bytes a record with the
// flag. Record contents follow from the record number alone, so a table can be
// checked against what it was made from without keeping a copy. Marked records
// (first field "**********") are spread evenly: MARKED_PERCENT of them, the
// last of each run of 100 / MARKED_PERCENT records.
//
// restore puts a table back into its state before a purge in place: every
// flag byte that is not a blank becomes one, and nothing else is written
// unless a tool changed the header, which is then put back too. It ends with
// fsync, so that the next timed run does not pay for the restore's writes.
//
// verify compares a table with the state a full purge leaves: every marked
// record flagged "*", every other record exactly as made, the header,
// descriptors and end mark as made. It prints what differs and exits 1 on any
// difference in the records, or 0 (listing any header bytes a tool changed).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFieldCount = 5;
constexpr uint16_t kHeaderLength = 32 + 32 * kFieldCount + 1;
constexpr uint16_t kRecordLength = 1 + 10 + 8 + 10 + 1 + 40;
constexpr char kMark[] = "**********";

struct Field {
  const char* name;
  char type;
  uint8_t width;
  uint8_t decimals;
};

constexpr Field kFields[kFieldCount] = {
    {"CODE", 'C', 10, 0}, {"DAY", 'D', 8, 0},   {"AMOUNT", 'N', 10, 2},
    {"DONE", 'L', 1, 0},  {"NOTE", 'C', 40, 0},
};

struct TableShape {
  std::string path;
  int64_t records = 0;
  int percent = 0;
};

void PutLittleEndian(char* at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Header(int64_t records) {
  std::string bytes(kHeaderLength, '\0');
  bytes[0] = 0x03;
  bytes[1] = 126;  // last update 2026-01-15
  bytes[2] = 1;
  bytes[3] = 15;
  PutLittleEndian(&bytes[4], static_cast<uint32_t>(records), 4);
  PutLittleEndian(&bytes[8], kHeaderLength, 2);
  PutLittleEndian(&bytes[10], kRecordLength, 2);
  for (int i = 0; i < kFieldCount; ++i) {
    char* d = &bytes[32 + 32 * static_cast<size_t>(i)];
    std::memcpy(d, kFields[i].name, std::strlen(kFields[i].name));
    d[11] = kFields[i].type;
    d[16] = static_cast<char>(kFields[i].width);
    d[17] = static_cast<char>(kFields[i].decimals);
  }
  bytes[kHeaderLength - 1] = 0x0D;
  return bytes;
}

// Record index i (from 0) carries the mark when it is the last of its run.
bool IsMarked(int64_t i, int percent) {
  if (percent <= 0) return false;
  return (i + 1) * percent / 100 != i * percent / 100;
}

uint32_t Scramble(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

// The bytes of record index i as made, flag blank. Every field is in the form
// the engine itself writes: dates of eight digits from 1930 to 2029, numbers
// right-aligned with two decimals, logicals T or F.
void MakeRecord(int64_t i, int percent, char* r) {
  uint32_t h = Scramble(static_cast<uint64_t>(i) + 1);
  std::memset(r, ' ', kRecordLength);
  char text[64];
  if (IsMarked(i, percent)) {
    std::memcpy(r + 1, kMark, 10);
  } else if (i % 997 == 3) {
    std::memcpy(r + 1, "*********", 9);  // nine asterisks: no mark
  } else {
    std::snprintf(text, sizeof text, "A%09u", static_cast<unsigned>(i % 1000000000));
    std::memcpy(r + 1, text, 10);
  }
  std::snprintf(text, sizeof text, "%04u%02u%02u", 1930 + h % 100, 1 + (h >> 8) % 12,
                1 + (h >> 12) % 28);
  std::memcpy(r + 11, text, 8);
  unsigned cents = (h >> 3) % 10000000;
  std::snprintf(text, sizeof text, "%7u.%02u", cents / 100, cents % 100);
  std::memcpy(r + 19, text, 10);
  r[29] = (h & 1) != 0 ? 'T' : 'F';
  std::snprintf(text, sizeof text, "Meeting %lld about item %u", static_cast<long long>(i) + 1,
                h % 5000);
  std::memcpy(r + 30, text, std::strlen(text));
}

bool WriteAll(int fd, const char* data, size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// Reads up to size bytes; returns the count read, -1 on error.
ssize_t ReadAll(int fd, char* data, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

constexpr int64_t kChunkRecords = 16384;

int Make(const TableShape& s) {
  int fd = open(s.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(s.path.c_str());
    return 1;
  }
  std::string header = Header(s.records);
  bool ok = WriteAll(fd, header.data(), header.size(), 0);
  std::vector<char> chunk(static_cast<size_t>(kChunkRecords) * kRecordLength);
  off_t at = kHeaderLength;
  for (int64_t first = 0; ok && first < s.records; first += kChunkRecords) {
    int64_t count = s.records - first < kChunkRecords ? s.records - first : kChunkRecords;
    for (int64_t k = 0; k < count; ++k) {
      MakeRecord(first + k, s.percent, &chunk[static_cast<size_t>(k) * kRecordLength]);
    }
    size_t bytes = static_cast<size_t>(count) * kRecordLength;
    ok = WriteAll(fd, chunk.data(), bytes, at);
    at += static_cast<off_t>(bytes);
  }
  const char end_mark = 0x1A;
  ok = ok && WriteAll(fd, &end_mark, 1, at) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) std::perror(s.path.c_str());
  return ok ? 0 : 1;
}

// Walks the records of the file in chunks, calling visit(index, bytes as made,
// bytes in the file, offset) for each. Returns false on a read failure or a
// file shorter than the header promises.
template <typename Visit>
bool ForEachRecord(int fd, const TableShape& s, Visit visit) {
  std::vector<char> chunk(static_cast<size_t>(kChunkRecords) * kRecordLength);
  char made[kRecordLength];
  for (int64_t first = 0; first < s.records; first += kChunkRecords) {
    int64_t count = s.records - first < kChunkRecords ? s.records - first : kChunkRecords;
    size_t bytes = static_cast<size_t>(count) * kRecordLength;
    off_t at = kHeaderLength + static_cast<off_t>(first) * kRecordLength;
    if (ReadAll(fd, chunk.data(), bytes, at) != static_cast<ssize_t>(bytes)) return false;
    for (int64_t k = 0; k < count; ++k) {
      MakeRecord(first + k, s.percent, made);
      if (!visit(first + k, made, &chunk[static_cast<size_t>(k) * kRecordLength],
                 at + static_cast<off_t>(k) * kRecordLength)) {
        return false;
      }
    }
  }
  return true;
}

int Restore(const TableShape& s) {
  int fd = open(s.path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror(s.path.c_str());
    return 1;
  }
  int64_t flags = 0;
  const char blank = ' ';
  bool ok = ForEachRecord(fd, s, [&](int64_t, const char*, const char* stored, off_t at) {
    if (stored[0] == ' ') return true;
    ++flags;
    return WriteAll(fd, &blank, 1, at);
  });
  std::string header = Header(s.records);
  std::string stored(header.size(), '\0');
  if (ok && ReadAll(fd, stored.data(), stored.size(), 0) == static_cast<ssize_t>(stored.size()) &&
      stored != header) {
    std::printf("header put back\n");
    ok = WriteAll(fd, header.data(), header.size(), 0);
  }
  ok = ok && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "%s: restore failed\n", s.path.c_str());
    return 1;
  }
  std::printf("%lld flags reset\n", static_cast<long long>(flags));
  return 0;
}

int Verify(const TableShape& s) {
  int fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(s.path.c_str());
    return 1;
  }
  int64_t flagged = 0;
  int64_t wrong = 0;
  bool read_ok = ForEachRecord(fd, s, [&](int64_t i, const char* made, const char* stored, off_t) {
    char expected_flag = IsMarked(i, s.percent) ? '*' : ' ';
    if (stored[0] == '*') ++flagged;
    if (stored[0] != expected_flag || std::memcmp(made + 1, stored + 1, kRecordLength - 1) != 0) {
      if (wrong < 5) {
        std::printf("record %lld differs (flag '%c', expected '%c')\n",
                    static_cast<long long>(i) + 1, stored[0], expected_flag);
      }
      ++wrong;
    }
    return true;
  });
  std::string header = Header(s.records);
  std::string stored(header.size(), '\0');
  ssize_t got = ReadAll(fd, stored.data(), stored.size(), 0);
  std::string changed;
  for (size_t b = 0; got == static_cast<ssize_t>(header.size()) && b < header.size(); ++b) {
    if (stored[b] == header[b]) continue;
    if (!changed.empty()) changed += ',';
    changed += std::to_string(b);
  }
  off_t end = kHeaderLength + static_cast<off_t>(s.records) * kRecordLength;
  char tail[2] = {0, 0};
  ssize_t tail_size = ReadAll(fd, tail, sizeof tail, end);
  close(fd);
  if (!read_ok || got != static_cast<ssize_t>(header.size())) {
    std::printf("table shorter than made\n");
    return 1;
  }
  std::printf("%lld records flagged, %lld records differ", static_cast<long long>(flagged),
              static_cast<long long>(wrong));
  if (!changed.empty()) std::printf(", header bytes changed: %s", changed.c_str());
  if (tail_size != 1 || tail[0] != 0x1A) std::printf(", end mark changed");
  std::printf("\n");
  return wrong == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: make_bench_table make|restore|verify PATH RECORDS MARKED_PERCENT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  TableShape s;
  s.path = argv[2];
  char* end = nullptr;
  s.records = std::strtoll(argv[3], &end, 10);
  if (*end != '\0' || s.records < 0 || s.records > 30000000) return Usage();
  s.percent = static_cast<int>(std::strtol(argv[4], &end, 10));
  if (*end != '\0' || s.percent < 0 || s.percent > 100) return Usage();
  std::string command = argv[1];
  if (command == "make") return Make(s);
  if (command == "restore") return Restore(s);
  if (command == "verify") return Verify(s);
  return Usage();
}
