#ifndef AGENDA_PURGE_PURGE_RUN_H_
#define AGENDA_PURGE_PURGE_RUN_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos_services.h"
#include "platform/heap.h"
#include "purge/walk_progress.h"
#include "screen/console.h"
#include "screen/message_box.h"

namespace agenda {

// The table a run works on and its memo file, as DOS names in the current
// directory.
inline constexpr std::string_view kAgendaTableFile = "agendas.dbf";
inline constexpr std::string_view kAgendaMemoFile = "agendas.dbt";

// The line of a memory shortage ("Not enough memory").
inline constexpr std::string_view kNotEnoughMemory = "Not enough memory";

// The records a walk reads under one lock, with one read and one unlock.
inline constexpr int32_t kWalkRunRecords = 64;

// The parts a run works with; all borrowed, all must outlive the run.
struct PurgeEnvironment {
  DosServices& dos;
  Heap& heap;
  Console& console;
  MessageBox& box;
  // The walk's progress line; none where nobody watches a terminal.
  WalkProgress* progress = nullptr;
  // The administrator's word (kLocalLocksVariable) that no other machine
  // uses the table: a purge goes on where its locks stay on this machine.
  bool local_locks_allowed = false;
  // The records the walk reads in one run (DBFTable::DBFInit); 1 reads each
  // record alone.
  int32_t run_records = kWalkRunRecords;
  // The budget dos keeps for all its waits together (the services'
  // SetLockWaitLimit), for the last line's words about a record left once it
  // was spent; none: waits last as long as a record is held.
  std::optional<std::chrono::seconds> wait_limit = std::nullopt;
};

// The whole run in the current directory (DOS names resolve against it): the
// error object and engine start-up, the banner, the existence and memory
// tests, the open, the purge of every record whose first field holds
// "**********", the count and the pack note. Returns the exit code
// (exit_status.h). Runs again in the same process (tests, fuzzing): it
// creates and drops its error object itself.
int RunPurge(PurgeEnvironment& env);

// The run as a preview: the same name resolution, tests and open, except
// that every file is opened for reading only (DOS mode 40h, whose locks the
// platform takes as read locks), and the same walk, each record read under
// its own lock. Lists each record a run would mark (preview_line.h), then
// the count line "N records would be deleted; none was marked.". Writes
// nothing and commits nothing. Returns the exit code as RunPurge does.
int RunPreview(PurgeEnvironment& env);

}  // namespace agenda

#endif  // AGENDA_PURGE_PURGE_RUN_H_
