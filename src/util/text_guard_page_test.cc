// The zero-terminated length against a page that may not be read: Linux
// only (mmap, mprotect).

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "gtest/gtest.h"
#include "util/text.h"

namespace agenda {
namespace {

TEST(ZeroTermLengthTest, StopsAt1000WithoutLookingFurther) {
  // 1000 bytes without a zero, right before a page that may not be read: a
  // look at the 1001st byte would end the test with a fault.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* mapped =
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  uint8_t* base = static_cast<uint8_t*>(mapped);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  uint8_t* bytes = base + page - 1000;
  std::memset(bytes, 'x', 1000);
  EXPECT_EQ(ZeroTermLength(bytes), 1000);
  bytes[999] = 0;
  EXPECT_EQ(ZeroTermLength(bytes), 999);
  munmap(mapped, 2 * page);
}

}  // namespace
}  // namespace agenda
