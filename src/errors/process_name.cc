#include "errors/process_name.h"

#include <cstddef>
#include <cstring>

namespace agenda {
namespace {

// Set several times per record, so it lives in place and never allocates.
char process_chars[kProcessNameCapacity];
size_t process_length = 0;

}  // namespace

void SetProcessName(std::string_view name) {
  size_t n = name.size() < kProcessNameCapacity ? name.size() : kProcessNameCapacity;
  // memmove: the name may be a view of the current one.
  if (n > 0) std::memmove(process_chars, name.data(), n);
  process_length = n;
}

std::string_view ProcessName() { return {process_chars, process_length}; }

}  // namespace agenda
