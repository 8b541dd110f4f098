// The program's heap on Linux under an address-space limit.

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "gtest/gtest.h"
#include "platform/heap.h"
#include "tests/doubles/forked_child.h"

namespace agenda {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define AGENDA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AGENDA_ASAN 1
#endif
#endif

#ifndef AGENDA_ASAN
// The sanitizers reserve far more address space than any limit leaves.
TEST(ProgramHeapTest, HonoursTheAddressSpaceLimit) {
  testing::ForkedChild child([](testing::ForkedChild&) {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const unsigned long used = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = used + (64ul << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    ProgramHeap heap;
    uint32_t available = heap.MaxAvail();
    return available > 0 && available <= (64u << 20) ? 0 : 11;
  });
  EXPECT_EQ(child.Wait(), 0);
}
#endif

}  // namespace
}  // namespace agenda
