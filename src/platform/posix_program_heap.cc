// The program's heap on Linux: the memory the system, the cgroup and the
// address-space limit still allow.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/heap.h"

namespace agenda {
namespace {

constexpr uint64_t kLargestAnswer = 0x7FFFFFFF;

// The files read here are a few hundred bytes (meminfo about 1.5 KiB); a
// longer one is cut, which loses nothing the keys below look for.
constexpr size_t kSmallFileSize = 8192;

// Text read from a small file of /proc or /sys, held in place: MaxAvail is
// asked exactly when memory may be short, so it must not allocate (under a
// tight address-space limit an allocation here ended the program).
struct SmallText {
  char bytes[kSmallFileSize];
  size_t size = 0;
  std::string_view view() const { return std::string_view(bytes, size); }
};

// Reads path with plain system calls: streams would pull hundreds of KiB of
// library pages into a small command. False when it cannot be read.
bool ReadSmallFile(const char* path, SmallText* text) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->size = 0;
  while (text->size < sizeof text->bytes) {
    ssize_t got = read(fd, text->bytes + text->size, sizeof text->bytes - text->size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text->size += static_cast<size_t>(got);
  }
  close(fd);
  return true;
}

// The number that follows key in text ("MemAvailable:" ...), or the first
// number of text when key is empty; false when there is none.
bool NumberAfter(std::string_view text, std::string_view key, uint64_t* value) {
  size_t at = 0;
  if (!key.empty()) {
    at = text.find(key);
    if (at == std::string_view::npos) return false;
    at += key.size();
  }
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  uint64_t number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    if (number > (UINT64_MAX - digit) / 10) {
      number = UINT64_MAX;  // beyond any real amount: as good as no limit
      break;
    }
    number = number * 10 + digit;
    ++at;
  }
  *value = number;
  return true;
}

// MemAvailable of /proc/meminfo in bytes; false when it cannot be read.
bool SystemAvailable(uint64_t* bytes) {
  SmallText meminfo;
  uint64_t kilobytes = 0;
  if (!ReadSmallFile("/proc/meminfo", &meminfo) ||
      !NumberAfter(meminfo.view(), "\nMemAvailable:", &kilobytes)) {
    return false;
  }
  *bytes = kilobytes > UINT64_MAX / 1024 ? UINT64_MAX : kilobytes * 1024;
  return true;
}

// What the process's cgroup (v2) still allows; false when it sets no limit.
bool CgroupAvailable(uint64_t* bytes) {
  SmallText cgroup;
  if (!ReadSmallFile("/proc/self/cgroup", &cgroup)) return false;
  const std::string_view lines = cgroup.view();
  std::string_view path;
  size_t line = 0;
  while (line < lines.size()) {
    size_t end = lines.find('\n', line);
    if (end == std::string_view::npos) end = lines.size();
    if (lines.compare(line, 3, "0::") == 0) path = lines.substr(line + 3, end - line - 3);
    line = end + 1;
  }
  if (path.empty()) return false;
  if (path == "/") path = std::string_view();
  constexpr std::string_view kRoot = "/sys/fs/cgroup";
  constexpr std::string_view kMax = "/memory.max";
  constexpr std::string_view kCurrent = "/memory.current";
  char file[kRoot.size() + 4096 + kCurrent.size() + 1];
  if (path.size() > 4096) return false;
  auto file_name = [&](std::string_view leaf) {
    char* end = std::copy(kRoot.begin(), kRoot.end(), file);
    end = std::copy(path.begin(), path.end(), end);
    end = std::copy(leaf.begin(), leaf.end(), end);
    *end = '\0';
    return file;
  };
  SmallText max_text;
  uint64_t limit = 0;
  if (!ReadSmallFile(file_name(kMax), &max_text) || !NumberAfter(max_text.view(), "", &limit)) {
    return false;  // unreadable, or "max": no limit
  }
  SmallText current_text;
  uint64_t current = 0;
  if (ReadSmallFile(file_name(kCurrent), &current_text)) {
    NumberAfter(current_text.view(), "", &current);
  }
  *bytes = limit > current ? limit - current : 0;
  return true;
}

// What the address-space limit still allows; false when there is none.
bool AddressSpaceAvailable(uint64_t* bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  SmallText statm;
  uint64_t pages = 0;
  if (ReadSmallFile("/proc/self/statm", &statm)) NumberAfter(statm.view(), "", &pages);
  const long page_size = sysconf(_SC_PAGESIZE);
  const uint64_t used = pages * static_cast<uint64_t>(page_size > 0 ? page_size : 4096);
  *bytes = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
  return true;
}

}  // namespace

uint32_t ProgramHeap::MaxAvail() const {
  uint64_t available = 0;
  if (!SystemAvailable(&available)) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // Nothing to go by: do not invent a shortage.
    available = pages > 0 && page_size > 0
                    ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size)
                    : kLargestAnswer;
  }
  uint64_t bound = 0;
  if (CgroupAvailable(&bound) && bound < available) available = bound;
  if (AddressSpaceAvailable(&bound) && bound < available) available = bound;
  return static_cast<uint32_t>(available < kLargestAnswer ? available : kLargestAnswer);
}

void* ProgramHeap::Allocate(uint32_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

void ProgramHeap::Release(void* block, uint32_t) { std::free(block); }

bool ProgramHeap::Charge(uint32_t size) { return MaxAvail() >= size; }

void ProgramHeap::Uncharge(uint32_t) {}

}  // namespace agenda
