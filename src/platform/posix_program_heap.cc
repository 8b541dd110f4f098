// The program's heap on Linux: the memory the system, the cgroup and the
// address-space limit still allow.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/heap.h"

namespace agenda {
namespace {

constexpr uint64_t kLargestAnswer = 0x7FFFFFFF;

// Reads a small file of /proc or /sys into text with plain system calls:
// streams would pull hundreds of KiB of library pages into a small command.
// False when it cannot be read.
bool ReadSmallFile(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text->append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

// The number that follows key in text ("MemAvailable:" ...), or the first
// number of text when key is empty; false when there is none.
bool NumberAfter(const std::string& text, const std::string& key, uint64_t* value) {
  size_t at = 0;
  if (!key.empty()) {
    at = text.find(key);
    if (at == std::string::npos) return false;
    at += key.size();
  }
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  *value = std::strtoull(text.c_str() + at, nullptr, 10);
  return true;
}

// MemAvailable of /proc/meminfo in bytes; false when it cannot be read.
bool SystemAvailable(uint64_t* bytes) {
  std::string meminfo;
  uint64_t kilobytes = 0;
  if (!ReadSmallFile("/proc/meminfo", &meminfo) ||
      !NumberAfter(meminfo, "\nMemAvailable:", &kilobytes)) {
    return false;
  }
  *bytes = kilobytes * 1024;
  return true;
}

// What the process's cgroup (v2) still allows; false when it sets no limit.
bool CgroupAvailable(uint64_t* bytes) {
  std::string cgroup;
  if (!ReadSmallFile("/proc/self/cgroup", &cgroup)) return false;
  std::string path;
  size_t line = 0;
  while (line < cgroup.size()) {
    size_t end = cgroup.find('\n', line);
    if (end == std::string::npos) end = cgroup.size();
    if (cgroup.compare(line, 3, "0::") == 0) path = cgroup.substr(line + 3, end - line - 3);
    line = end + 1;
  }
  if (path.empty()) return false;
  const std::string directory = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
  std::string max_text;
  uint64_t limit = 0;
  if (!ReadSmallFile(directory + "/memory.max", &max_text) || !NumberAfter(max_text, "", &limit)) {
    return false;  // unreadable, or "max": no limit
  }
  std::string current_text;
  uint64_t current = 0;
  if (ReadSmallFile(directory + "/memory.current", &current_text)) {
    NumberAfter(current_text, "", &current);
  }
  *bytes = limit > current ? limit - current : 0;
  return true;
}

// What the address-space limit still allows; false when there is none.
bool AddressSpaceAvailable(uint64_t* bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  std::string statm;
  uint64_t pages = 0;
  if (ReadSmallFile("/proc/self/statm", &statm)) NumberAfter(statm, "", &pages);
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
