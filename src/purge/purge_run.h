#ifndef AGENDA_PURGE_PURGE_RUN_H_
#define AGENDA_PURGE_PURGE_RUN_H_

#include <string_view>

#include "platform/dos_services.h"
#include "platform/heap.h"
#include "screen/console.h"
#include "screen/message_box.h"

namespace agenda {

// The line of a memory shortage ("Not enough memory").
inline constexpr std::string_view kNotEnoughMemory = "Not enough memory";

// The parts a run works with; all borrowed, all must outlive the run.
struct PurgeEnvironment {
  DosServices& dos;
  Heap& heap;
  Console& console;
  MessageBox& box;
};

// The whole run in the current directory (DOS names resolve against it): the
// error object and engine start-up, the banner, the existence and memory
// tests, the open, the purge of every record whose first field holds
// "**********", the count and the pack note. Returns the exit code
// (exit_status.h). Runs again in the same process (tests, fuzzing): it
// creates and drops its error object itself.
int RunPurge(PurgeEnvironment& env);

}  // namespace agenda

#endif  // AGENDA_PURGE_PURGE_RUN_H_
