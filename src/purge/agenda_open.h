#ifndef AGENDA_PURGE_AGENDA_OPEN_H_
#define AGENDA_PURGE_AGENDA_OPEN_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "purge/purge_run.h"
#include "table/dbf_table.h"
#include "table/engine_context.h"

namespace agenda {

// The start of every run on the agenda table, the purge's and the recall's
// alike (agenda-recall): the engine, then the table opened with every
// station-safety test before it.

// Starts the engine in context for one run: installs an error object of
// its own (reporting through env.box), the engine settings, and for a
// preview every open for reading only. False, with the line said on
// env.console, when memory is short for the error object.
bool StartRunEngine(PurgeEnvironment& env, EngineContext* context, bool preview);

// Opens agendas.dbf in the current directory for a run, each refusal with
// its line on env.console and nothing touched: a name that matches more
// than one file, a table not found, a place where the locks would stay on
// this machine (CheckLockPlace), memory short for the table. Then DBFInit
// (shared, with conversion and run_records); a failed open is reported
// (a record count held past the wait limit in its own line, without a
// report) and closed. The open table, or nullptr after a refusal or a
// failed open: the run ends with kExitFailure. program, the command that
// runs (kProgramName, kRecallProgramName), is named where a line says what
// to run where.
std::unique_ptr<DBFTable> OpenAgendaTable(PurgeEnvironment& env, EngineContext& context,
                                          bool preview, DBFTable::ImageConversion conversion,
                                          int32_t run_records, std::string_view program);

}  // namespace agenda

#endif  // AGENDA_PURGE_AGENDA_OPEN_H_
