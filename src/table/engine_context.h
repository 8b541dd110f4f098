#ifndef AGENDA_TABLE_ENGINE_CONTEXT_H_
#define AGENDA_TABLE_ENGINE_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "errors/error_object.h"
#include "errors/process_name.h"
#include "util/date_text.h"
#include "util/short_text.h"

namespace agenda {

class EngineContext;

// Engine start-up: FileOpenMode := 42h; DefaultDirectory starts empty.
void StartTableEngine(EngineContext* context);

// The settings and state the table engine keeps for a run: one per run,
// owned by the run and passed to every table it opens, as the platform
// services are. Each table borrows it, so it must outlive them.
class EngineContext {
 public:
  EngineContext() = default;
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  // The DOS open mode of every file the engine opens (the existence test,
  // the table file, the memo file): 2 (read and write, compatibility
  // sharing) as DOS starts a program, until StartTableEngine sets 42h.
  uint8_t FileOpenMode() const { return file_open_mode_; }
  // From here on the engine opens every file for reading only, sharing
  // denied to none (40h): the kernel itself then refuses any write, and a
  // table the user made read-only opens.
  void OpenFilesForReadingOnly();

  // The directory put in front of a table name without one; empty.
  const ShortString& DefaultDirectory() const { return default_directory_; }

  // The engine step in progress, shown in a report: the last one entered.
  const ::agenda::ProcessName& ProcessName() const { return process_name_; }
  // The engine enters step: ProcessName := step (its first 30 characters).
  void EnterStep(std::string_view step) { process_name_.Set(step); }

  // The date settings of every conversion between a record and its image.
  const DateSettings& Dates() const { return dates_; }

  // The single report object; nullptr until the error module's start-up
  // installed it, and then reports are not shown.
  ::agenda::ErrorObject* ErrorObject() const { return error_object_.get(); }
  // Installs errors as the report object (nullptr: none); it lives as long
  // as the context.
  void InstallErrorObject(std::unique_ptr<::agenda::ErrorObject> errors) {
    error_object_ = std::move(errors);
  }

 private:
  friend void StartTableEngine(EngineContext* context);
  friend class EngineContextTestPeer;

  uint8_t file_open_mode_ = 2;                           // FileOpenMode
  ShortString default_directory_;                        // DefaultDirectory
  ::agenda::ProcessName process_name_;                   // ProcessName
  DateSettings dates_;                                   // Dates
  std::unique_ptr<::agenda::ErrorObject> error_object_;  // ErrorObject; owned
};

}  // namespace agenda

#endif  // AGENDA_TABLE_ENGINE_CONTEXT_H_
