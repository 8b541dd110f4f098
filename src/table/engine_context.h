#ifndef AGENDA_TABLE_ENGINE_CONTEXT_H_
#define AGENDA_TABLE_ENGINE_CONTEXT_H_

#include <cstdint>
#include <memory>

#include "errors/error_object.h"
#include "errors/process_name.h"
#include "util/date_text.h"
#include "util/short_text.h"

namespace agenda {

// The settings and state the table engine keeps for a run: one per run,
// owned by the run and passed to every table it opens, as the platform
// services are. Each table borrows it, so it must outlive them.
struct EngineContext {
  // The DOS open mode of every file the engine opens (the existence test,
  // the table file, the memo file): 2 (read and write, compatibility
  // sharing) as DOS starts a program, until StartTableEngine sets 42h.
  uint8_t FileOpenMode = 2;
  // The directory put in front of a table name without one; empty.
  ShortString DefaultDirectory;
  // The engine step in progress, shown in a report.
  ::agenda::ProcessName ProcessName;
  // The date settings of every conversion between a record and its image.
  DateSettings Dates;
  // The single report object; nullptr until the error module's start-up
  // created it, and then reports are not shown.
  std::unique_ptr<::agenda::ErrorObject> ErrorObject;
};

// Engine start-up: FileOpenMode := 42h; DefaultDirectory starts empty.
void StartTableEngine(EngineContext* context);

}  // namespace agenda

#endif  // AGENDA_TABLE_ENGINE_CONTEXT_H_
