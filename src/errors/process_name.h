#ifndef AGENDA_ERRORS_PROCESS_NAME_H_
#define AGENDA_ERRORS_PROCESS_NAME_H_

#include <cstddef>
#include <string_view>

namespace agenda {

// The most characters a process name keeps.
inline constexpr size_t kProcessNameCapacity = 30;

// The name of the engine step in progress, at most 30 characters, empty at
// start and never cleared: a report shows the last step entered.

// Assigns name, keeping its first 30 characters. No allocation.
void SetProcessName(std::string_view name);

// The current name; valid until the next SetProcessName.
std::string_view ProcessName();

}  // namespace agenda

#endif  // AGENDA_ERRORS_PROCESS_NAME_H_
