// The program's heap on Windows: the memory the system still has for the
// process, physical and within its address space.

#include <windows.h>

#include <cstdlib>

#include "platform/program_heap.h"

namespace agenda {
namespace {

constexpr uint64_t kLargestAnswer = 0x7FFFFFFF;

}  // namespace

uint32_t ProgramHeap::MaxAvail() const {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  // Nothing to go by: do not invent a shortage.
  if (!GlobalMemoryStatusEx(&status)) return static_cast<uint32_t>(kLargestAnswer);
  uint64_t available = status.ullAvailPhys;
  if (status.ullAvailVirtual < available) available = status.ullAvailVirtual;
  return static_cast<uint32_t>(available < kLargestAnswer ? available : kLargestAnswer);
}

void* ProgramHeap::Allocate(uint32_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

void ProgramHeap::Release(void* block, uint32_t) { std::free(block); }

bool ProgramHeap::Charge(uint32_t size) { return MaxAvail() >= size; }

void ProgramHeap::Uncharge(uint32_t) {}

}  // namespace agenda
