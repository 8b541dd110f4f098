#include "purge/agenda_open.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error_codes.h"
#include "errors/error_object.h"
#include "file/file_utils.h"
#include "purge/walk_failures.h"
#include "table/lock_place_check.h"
#include "table/name_clash.h"

namespace agenda {
namespace {

constexpr std::string_view kTableName = "agendas";
constexpr std::string_view kNotFound = "AGENDAS.DBF not found.";

// The line of a run that could not open the table: another program held it
// (a lease, as a station's oplock is kept) past the wait limit.
std::string TableHeldLine(std::optional<std::chrono::seconds> wait_limit) {
  return "Not done: the table not opened (" + HeldPastWaitLimit(wait_limit) + ").";
}

}  // namespace

bool StartRunEngine(PurgeEnvironment& env, EngineContext* context, bool preview) {
  // The console and the box are the environment's; the mouse needs nothing.
  std::unique_ptr<ErrorObject> errors = CreateErrorObject(env.heap, env.box);
  if (errors == nullptr) {
    env.console.WriteLine(kNoMemoryForErrorObject);
    return false;
  }
  context->InstallErrorObject(std::move(errors));
  StartTableEngine(context);
  // Every open of a preview, from the existence test to the memo file, is
  // for reading only: the kernel itself then refuses any write to the
  // table, and a table the user made read-only can be previewed.
  if (preview) context->OpenFilesForReadingOnly();
  return true;
}

std::unique_ptr<DBFTable> OpenAgendaTable(PurgeEnvironment& env, EngineContext& context,
                                          bool preview, DBFTable::ImageConversion conversion,
                                          int32_t run_records, std::string_view program) {
  // One name, one file: where the case-blind name matches several files,
  // none of them is the table, and none is touched.
  const std::string ambiguous = AmbiguousNameLine(env.dos, kAgendaTableFile);
  if (!ambiguous.empty()) {
    env.console.WriteLine(ambiguous);
    return nullptr;
  }
  DosCode existence = 0;
  if (!FileExists(env.dos, kAgendaTableFile, context.FileOpenMode(), &existence)) {
    env.console.WriteLine(existence == kLockWaitGivenUp ? TableHeldLine(env.wait_limit)
                                                        : std::string(kNotFound));
    return nullptr;
  }
  // Locks keep stations out only where every station meets them.
  const LockPlaceVerdict place =
      CheckLockPlace(env.dos, kAgendaTableFile, kAgendaMemoFile, context.FileOpenMode(), preview,
                     env.local_locks_allowed, program);
  if (!place.line.empty()) env.console.WriteLine(place.line);
  if (!place.go_on) return nullptr;
  if (env.heap.MaxAvail() <= DBFTable::kSize) {
    env.console.ClearScreen();
    env.console.WriteLine(kNotEnoughMemory);
    return nullptr;
  }

  std::unique_ptr<DBFTable> table = DBFTable::DBFInit(context, env.dos, env.heap, kTableName, "",
                                                      nullptr, nullptr, conversion, run_records);
  const int16_t open_error = table->ErrorCode();
  if (open_error == code::kOk) return table;
  // Another program's hold on the record count is no fault of the table:
  // said in the words of a record left at the bound, with no report. The
  // close then waits for the count no more: the open read nothing.
  // Nor is another program's lease (a station's oplock) on the table or
  // its memo file that outlasted the wait limit: nothing was read.
  if (open_error == kLockWaitGivenUp) {
    env.console.WriteLine(TableHeldLine(env.wait_limit));
    table->DBFCloseFiles();
    return nullptr;
  }
  if (table->OpenCountHeldPastLimit()) {
    env.console.WriteLine("Not done: the record count not read (" +
                          HeldPastWaitLimit(env.wait_limit) + ").");
    table->DBFCloseFiles();
    return nullptr;
  }
  table->DBFReportError();
  table->DBFDone();
  return nullptr;
}

}  // namespace agenda
