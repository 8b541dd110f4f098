#ifndef AGENDA_ERRORS_PROCESS_NAME_H_
#define AGENDA_ERRORS_PROCESS_NAME_H_

#include <cstddef>
#include <cstring>
#include <string_view>

namespace agenda {

// The most characters a process name keeps.
inline constexpr size_t kProcessNameCapacity = 30;

// The name of the engine step in progress, at most 30 characters, empty at
// start and never cleared: a report shows the last step entered.
//
// Set several times per record, nearly always from a literal: inline, the
// copy of a name whose length the compiler knows is a pair of moves. It
// lives in place and never allocates.

namespace process_name_internal {

inline char chars[kProcessNameCapacity];
inline size_t length = 0;

}  // namespace process_name_internal

// Assigns name, keeping its first 30 characters. name may be a view of the
// current name (memmove).
inline void SetProcessName(std::string_view name) {
  using namespace process_name_internal;
  const size_t n = name.size() < kProcessNameCapacity ? name.size() : kProcessNameCapacity;
  if (n > 0) std::memmove(chars, name.data(), n);
  length = n;
}

// The current name; valid until the next SetProcessName.
inline std::string_view ProcessName() {
  return {process_name_internal::chars, process_name_internal::length};
}

}  // namespace agenda

#endif  // AGENDA_ERRORS_PROCESS_NAME_H_
