/*
 * Answers how much memory may still be taken, and gives out or counts blocks, for two heaps.
 * ProgramHeap keeps no books: MaxAvail asks the system afresh and takes the smallest of what the
 * machine, the cgroup and the address-space limit leave. BudgetHeap goes by its own counters:
 * Allocate and Charge pass through Grant, which moves bytes from free_ to in_use_, and Release and
 * Uncharge move them back.
 */
#include "platform/heap.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace agenda {
namespace {

constexpr uint64_t kLargestAnswer = 0x7FFFFFFF;

// MemAvailable of /proc/meminfo in bytes; false when it cannot be read.
bool SystemAvailable(uint64_t* bytes) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  std::string unit;
  // Reads name, number and unit in threes. A line without a unit puts the reads out of step, so
  // the wanted line must come before any such line.
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") {
      *bytes = kilobytes * 1024;
      return true;
    }
  }
  return false;
}

// What the process's cgroup (v2) still allows; false when it sets no limit.
bool CgroupAvailable(uint64_t* bytes) {
  std::ifstream cgroup("/proc/self/cgroup");
  std::string line;
  std::string path;
  while (std::getline(cgroup, line)) {
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  if (path.empty()) return false;
  const std::string directory = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
  std::ifstream max_file(directory + "/memory.max");
  std::string max_text;
  if (!(max_file >> max_text) || max_text == "max") return false;
  uint64_t current = 0;
  std::ifstream current_file(directory + "/memory.current");
  current_file >> current;
  // Usage can stand above a limit that was lowered, so the unsigned difference below is kept from
  // wrapping.
  const uint64_t limit = std::strtoull(max_text.c_str(), nullptr, 10);
  *bytes = limit > current ? limit - current : 0;
  return true;
}

// What the address-space limit still allows; false when there is none.
bool AddressSpaceAvailable(uint64_t* bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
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
  // 8 GiB available is answered as 2147483647.
  return static_cast<uint32_t>(available < kLargestAnswer ? available : kLargestAnswer);
}

// A request for zero bytes takes one, so that nullptr means only failure.
void* ProgramHeap::Allocate(uint32_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

void ProgramHeap::Release(void* block, uint32_t) { std::free(block); }

bool ProgramHeap::Charge(uint32_t size) { return MaxAvail() >= size; }

void ProgramHeap::Uncharge(uint32_t) {}

bool BudgetHeap::Grant(uint32_t size) {
  // Refused requests count too. With fail_from_ at 3, the third request and all later ones fail; 0
  // switches this off.
  ++requests_;
  if (fail_from_ != 0 && requests_ >= fail_from_) return false;
  if (size > free_) return false;
  free_ -= size;
  in_use_ += size;
  return true;
}

uint32_t BudgetHeap::MaxAvail() const {
  // Looks one request ahead without counting it, to agree with the next Grant.
  if (fail_from_ != 0 && requests_ + 1 >= fail_from_) return 0;
  return free_;
}

void* BudgetHeap::Allocate(uint32_t size) {
  if (!Grant(size)) return nullptr;
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) {
    free_ += size;
    in_use_ -= size;
  }
  return block;
}

void BudgetHeap::Release(void* block, uint32_t size) {
  if (block == nullptr) return;
  std::free(block);
  Uncharge(size);
}

bool BudgetHeap::Charge(uint32_t size) { return Grant(size); }

void BudgetHeap::Uncharge(uint32_t size) {
  // Giving back 20 with 16 in use moves only 16, which keeps free_ + in_use_ constant.
  const uint32_t given_back = size < in_use_ ? size : in_use_;
  in_use_ -= given_back;
  free_ += given_back;
}

}  // namespace agenda
