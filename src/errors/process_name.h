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
class ProcessName {
 public:
  // Assigns name, keeping its first 30 characters. name may be a view of the
  // current name (memmove).
  void Set(std::string_view name) {
    const size_t n = name.size() < kProcessNameCapacity ? name.size() : kProcessNameCapacity;
    if (n > 0) std::memmove(chars_, name.data(), n);
    length_ = n;
  }

  // The current name; valid until the next Set.
  std::string_view view() const { return {chars_, length_}; }

 private:
  char chars_[kProcessNameCapacity] = {};
  size_t length_ = 0;
};

}  // namespace agenda

#endif  // AGENDA_ERRORS_PROCESS_NAME_H_
