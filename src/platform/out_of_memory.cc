#include "platform/out_of_memory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace agenda {
namespace {

std::string_view out_of_memory_line;
int out_of_memory_exit_code = 1;

// Writes all of bytes to descriptor fd with plain system calls: nothing here
// may allocate.
void WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    // In pieces a 32-bit count holds: Windows' write takes an unsigned int.
    const size_t piece = size < 65536 ? size : 65536;
    const auto n = write(fd, bytes, static_cast<unsigned>(piece));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

[[noreturn]] void OnOutOfMemory() {
  // What the program printed before comes first; the stream's buffer exists
  // already, so the flush needs no memory.
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, out_of_memory_line.data(), out_of_memory_line.size());
  WriteAll(STDOUT_FILENO, "\n", 1);
  // _exit: handlers run by exit could ask for memory again.
  _exit(out_of_memory_exit_code);
}

}  // namespace

void InstallOutOfMemoryHandler(std::string_view line, int exit_code) {
  out_of_memory_line = line;
  out_of_memory_exit_code = exit_code;
  std::set_new_handler(OnOutOfMemory);
}

}  // namespace agenda
