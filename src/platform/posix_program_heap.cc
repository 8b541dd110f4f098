// The program's heap on Linux: the memory the system, the memory cgroups (v1
// and v2) and the address-space limit still allow.

#include "platform/posix_program_heap.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/program_heap.h"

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

// Calls on_line with each line of the file at path (without its line
// break), read through a buffer of its own; a line longer than the buffer is
// passed over. False when the file cannot be opened.
template <typename OnLine>
bool ForEachLine(const char* path, OnLine on_line) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kSmallFileSize];
  size_t held = 0;
  bool too_long = false;  // the line held began before the buffer's start
  for (;;) {
    ssize_t got = read(fd, buffer + held, sizeof buffer - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<size_t>(got);
    size_t start = 0;
    for (size_t at = 0; at < held; ++at) {
      if (buffer[at] != '\n') continue;
      if (!too_long) on_line(std::string_view(buffer + start, at - start));
      too_long = false;
      start = at + 1;
    }
    std::copy(buffer + start, buffer + held, buffer);
    held -= start;
    if (held == sizeof buffer) {
      too_long = true;
      held = 0;
    }
  }
  if (held > 0 && !too_long) on_line(std::string_view(buffer, held));
  close(fd);
  return true;
}

// A path of at most kPathCapacity - 1 bytes (PATH_MAX: no longer one can be
// opened) held in place, kept ending in a zero byte. An Append that would not
// fit clears fits and leaves the path as it was.
constexpr size_t kPathCapacity = 4096;
struct FixedPath {
  char bytes[kPathCapacity] = {};
  size_t size = 0;
  bool fits = true;
  std::string_view view() const { return std::string_view(bytes, size); }
  FixedPath& Append(std::string_view more) {
    if (more.size() >= kPathCapacity - size) {
      fits = false;
      return *this;
    }
    std::copy(more.begin(), more.end(), bytes + size);
    size += more.size();
    bytes[size] = '\0';
    return *this;
  }
};

// Takes the text up to the next blank (or the end) off the front of text.
std::string_view NextField(std::string_view* text) {
  const size_t blank = text->find(' ');
  const std::string_view field = text->substr(0, blank);
  *text = blank == std::string_view::npos ? std::string_view() : text->substr(blank + 1);
  return field;
}

// A field of mountinfo with its escapes (\040 for a blank, ...) undone.
void AppendUnescaped(std::string_view field, FixedPath* path) {
  for (size_t at = 0; at < field.size(); ++at) {
    char c = field[at];
    if (c == '\\' && field.size() - at > 3) {
      const auto octal = [&](size_t i) { return field[i] >= '0' && field[i] <= '7'; };
      if (octal(at + 1) && octal(at + 2) && octal(at + 3)) {
        c = static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                              (field[at + 3] - '0'));
        at += 3;
      }
    }
    path->Append(std::string_view(&c, 1));
  }
}

// Whether the comma-separated list holds item.
bool ListHolds(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

// Whether path is dir or lies below it ("/a/b" lies below "/a", "/ab" does not).
bool AtOrBelow(std::string_view path, std::string_view dir) {
  if (dir == "/") return true;
  return path.substr(0, dir.size()) == dir &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

// The files of one level of a cgroup hierarchy.
struct LevelFiles {
  const char* limit;          // "max" or a number of bytes
  const char* usage;          // a number of bytes
  const char* inactive_key;   // memory.stat's key for the inactive file cache
  const char* inactive_else;  // the key to take when that one is missing
};
constexpr LevelFiles kV2Files{"/memory.max", "/memory.current", "inactive_file", "inactive_file"};
constexpr LevelFiles kV1Files{"/memory.limit_in_bytes", "/memory.usage_in_bytes",
                              "total_inactive_file", "inactive_file"};

// One cgroup hierarchy the process is in.
struct Hierarchy {
  explicit Hierarchy(const LevelFiles& level_files) : files(level_files) {}
  const LevelFiles& files;
  FixedPath cgroup;  // the process's cgroup, from /proc/self/cgroup
  bool in_one = false;
  FixedPath mount_point;  // from /proc/self/mountinfo
  FixedPath mount_root;
  bool mounted = false;
};

// The least of level's limit less its use; UINT64_MAX when it sets none.
uint64_t LevelAvailable(const Hierarchy& hierarchy, const FixedPath& level) {
  SmallText text;
  uint64_t limit = 0;
  FixedPath file = level;
  if (!file.Append(hierarchy.files.limit).fits || !ReadSmallFile(file.bytes, &text) ||
      !NumberAfter(text.view(), "", &limit)) {
    return UINT64_MAX;  // unreadable, or "max": no limit here
  }
  uint64_t usage = 0;
  file = level;
  if (file.Append(hierarchy.files.usage).fits && ReadSmallFile(file.bytes, &text)) {
    NumberAfter(text.view(), "", &usage);
  }
  uint64_t inactive = 0;
  bool key_seen = false;
  file = level;
  if (file.Append("/memory.stat").fits) {
    ForEachLine(file.bytes, [&](std::string_view line) {
      const std::string_view key = NextField(&line);
      uint64_t value = 0;
      if (key == hierarchy.files.inactive_key && NumberAfter(line, "", &value)) {
        inactive = value;
        key_seen = true;
      } else if (!key_seen && key == hierarchy.files.inactive_else &&
                 NumberAfter(line, "", &value)) {
        inactive = value;
      }
    });
  }
  const uint64_t used = usage - std::min(usage, inactive);
  return limit > used ? limit - used : 0;
}

// What hierarchy's levels still allow, from the process's cgroup up to the
// mount point; UINT64_MAX when none sets a limit.
uint64_t HierarchyAvailable(std::string_view root, const Hierarchy& hierarchy) {
  if (!hierarchy.in_one || !hierarchy.mounted || !hierarchy.cgroup.fits ||
      !hierarchy.mount_point.fits || !hierarchy.mount_root.fits) {
    return UINT64_MAX;
  }
  // The cgroup's path below the mount's root.
  std::string_view below = hierarchy.cgroup.view();
  const std::string_view mount_root = hierarchy.mount_root.view();
  if (!AtOrBelow(below, mount_root)) return UINT64_MAX;
  if (mount_root != "/") below.remove_prefix(mount_root.size());
  while (!below.empty() && below.back() == '/') below.remove_suffix(1);
  if (below.find("/..") != std::string_view::npos) return UINT64_MAX;  // outside the mount
  uint64_t available = UINT64_MAX;
  for (;;) {
    FixedPath level;
    level.Append(root).Append(hierarchy.mount_point.view()).Append(below);
    if (level.fits) available = std::min(available, LevelAvailable(hierarchy, level));
    if (below.empty()) break;
    below = below.substr(0, below.rfind('/'));
  }
  return available;
}

}  // namespace

uint64_t CgroupMemoryAvailable(std::string_view root) {
  Hierarchy v2(kV2Files);
  Hierarchy v1(kV1Files);
  FixedPath file;
  if (!file.Append(root).Append("/proc/self/cgroup").fits) return UINT64_MAX;
  // Lines "hierarchy-ID:controllers:path"; cgroup v2's is "0::path".
  ForEachLine(file.bytes, [&](std::string_view line) {
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    Hierarchy* hierarchy = nullptr;
    if (id == "0" && controllers.empty()) {
      hierarchy = &v2;
    } else if (ListHolds(controllers, "memory")) {
      hierarchy = &v1;
    }
    if (hierarchy == nullptr || hierarchy->in_one) return;
    hierarchy->cgroup.Append(line.substr(second + 1));
    hierarchy->in_one = true;
  });
  if (!v1.in_one && !v2.in_one) return UINT64_MAX;
  file = FixedPath();
  if (!file.Append(root).Append("/proc/self/mountinfo").fits) return UINT64_MAX;
  // Lines "ID parent major:minor root mount-point options [optional...] -
  // type source super-options".
  ForEachLine(file.bytes, [&](std::string_view line) {
    std::string_view rest = line;
    for (int skip = 0; skip < 3; ++skip) NextField(&rest);
    const std::string_view mount_root = NextField(&rest);
    const std::string_view mount_point = NextField(&rest);
    const size_t separator = rest.find(" - ");
    if (separator == std::string_view::npos) return;
    rest.remove_prefix(separator + 3);
    const std::string_view type = NextField(&rest);
    NextField(&rest);  // the source
    const std::string_view options = NextField(&rest);
    Hierarchy* hierarchy = nullptr;
    if (type == "cgroup2") {
      hierarchy = &v2;
    } else if (type == "cgroup" && ListHolds(options, "memory")) {
      hierarchy = &v1;
    }
    if (hierarchy == nullptr || hierarchy->mounted) return;
    FixedPath root_seen;
    AppendUnescaped(mount_root, &root_seen);
    // A mount of part of the hierarchy serves only when it holds the cgroup.
    if (!AtOrBelow(hierarchy->cgroup.view(), root_seen.view())) return;
    hierarchy->mount_root = root_seen;
    AppendUnescaped(mount_point, &hierarchy->mount_point);
    hierarchy->mounted = true;
  });
  return std::min(HierarchyAvailable(root, v1), HierarchyAvailable(root, v2));
}

namespace {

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
  available = std::min(available, CgroupMemoryAvailable(""));
  uint64_t bound = 0;
  if (AddressSpaceAvailable(&bound) && bound < available) available = bound;
  return static_cast<uint32_t>(available < kLargestAnswer ? available : kLargestAnswer);
}

void* ProgramHeap::Allocate(uint32_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

void ProgramHeap::Release(void* block, uint32_t) { std::free(block); }

bool ProgramHeap::Charge(uint32_t size) { return MaxAvail() >= size; }

void ProgramHeap::Uncharge(uint32_t) {}

}  // namespace agenda
