#include "purge/purge_run.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors/error_codes.h"
#include "purge/agenda_open.h"
#include "purge/command_line.h"
#include "purge/exit_status.h"
#include "purge/preview_line.h"
#include "purge/purge_mark.h"
#include "purge/table_identity.h"
#include "purge/walk_failures.h"
#include "table/dbf_table.h"
#include "table/engine_context.h"
#include "util/real48.h"

namespace agenda {
namespace {

constexpr std::string_view kCountSuffix = " records deleted.";
constexpr std::string_view kPreviewCountSuffix = " records would be deleted; none was marked.";
constexpr std::string_view kPackNoteOne =
    "This record will be removed with the next pack operation.";
constexpr std::string_view kPackNoteMany =
    "These records will be removed with the next pack operation.";
constexpr std::string_view kReplaced = "AGENDAS.DBF was replaced or removed during the ";

// What the walk has found wrong so far.
struct WalkState {
  WalkFailures failures;
  // A record whose read found the file ending before it: the end is taken
  // as real only when the next read finds the same, since a single short
  // read looks just like it.
  int32_t beyond_from = 0;
  int16_t beyond_code = 0;
};

// Notes what the move that left record left_record went wrong with: its
// write-back, the reread of the record count it made looking for records
// appended meanwhile, or the read of the record it reached. True when the walk
// must end here: the header promises more records than the file holds, and
// every one from the first found missing lies beyond the end, with nothing
// to mark; or the record reached lies at or past 4 GiB, and so does every
// one after it. Walking on would only fail read after read, up to two thousand
// million of them.
bool NoteFailedMove(const DBFTable& table, const MoveOutcome& move, int32_t left_record,
                    WalkState* walk) {
  WalkFailures& failures = walk->failures;
  if (move.write_back != code::kOk) {
    failures.Add(left_record, RecordFailure::kNotWrittenBack, move.write_back);
  }
  if (move.count_reread != code::kOk) failures.AddCountNotReread(move.count_reread);
  // The walk skips by one: nothing is passed over. Standing on no record
  // (502 at record 0) is no failure either: a table without records.
  const int16_t read = table.RecordNumber() == 0 ? code::kOk : move.read;
  // A record of the table at or past 4 GiB, where no 32-bit offset reaches:
  // every later record's bytes lie further on. The rest of the table is one
  // range in the closing line. (A record over the lock map answers 526 as
  // well; it costs only itself, and the records behind it are reached.)
  if (read == code::kRecordOutOfRange && table.RecordNumber() >= 1 &&
      table.RecordNumber() <= table.DBFRecordCount() && !table.RecordAddressable()) {
    if (walk->beyond_from != 0) {
      failures.Add(walk->beyond_from, RecordFailure::kNotRead, walk->beyond_code);
      walk->beyond_from = 0;
    }
    failures.AddOutOfReach(table.RecordNumber(), table.DBFRecordCount(), read);
    return true;
  }
  const bool beyond = read != code::kOk && move.read_past_file_end;
  if (walk->beyond_from != 0) {
    // The next record, or the same one read again at the end of the walk.
    const bool confirmed = beyond && (table.RecordNumber() == walk->beyond_from ||
                                      table.RecordNumber() == walk->beyond_from + 1);
    if (confirmed) {
      failures.AddBeyondFileEnd(walk->beyond_from, table.DBFRecordCount());
      return true;
    }
    failures.Add(walk->beyond_from, RecordFailure::kNotRead, walk->beyond_code);
    walk->beyond_from = 0;
  }
  if (read == code::kOk) return false;
  if (beyond) {
    walk->beyond_from = table.RecordNumber();
    walk->beyond_code = read;
    return false;
  }
  if (move.read_held_past_limit) {
    failures.AddHeld(table.RecordNumber(), RecordFailure::kNotRead);
  } else {
    failures.Add(table.RecordNumber(), RecordFailure::kNotRead, read);
  }
  return false;
}

// NoteFailedMove for every move, inline up to the test that finds nothing
// wrong: the move of nearly every record.
[[gnu::always_inline]] inline bool NoteMove(const DBFTable& table, const MoveOutcome& move,
                                            int32_t left_record, WalkState* walk) {
  if (move.Clean() && walk->beyond_from == 0) return false;
  return NoteFailedMove(table, move, left_record, walk);
}

enum class RunKind {
  kPurge,    // marks the records
  kPreview,  // lists the records a purge would mark
};

// A preview's decision, on the record as read under its lock: the test a
// purge makes first, on the same bytes its mark would test, so that the list
// is the records a purge run would mark.
bool PreviewMarks(DBFTable& table) { return table.HoldsCurrentRecord() && ImageHoldsMark(table); }

// True when the current record's flag byte is the end-of-file mark, which a
// purge never marks over.
bool FlagIsEndOfFileMark(const DBFTable& table) {
  return table.SavedRecord()[0] == DBFTable::kEndOfFileMark;
}

// The line that stands for the count when the table's name led elsewhere at
// the end of the walk.
std::string ReplacedLine(RunKind kind, int64_t count) {
  const std::string records = std::to_string(count) + " records";
  if (kind == RunKind::kPreview) {
    return std::string(kReplaced) + "preview: the " + records +
           " listed are those of the file it had open.";
  }
  return std::string(kReplaced) + "run: what it marked (" + records +
         ") went to the file it had open, not to AGENDAS.DBF.";
}

// Goes to record 1 for the walk, when the table has records. True when the
// walk must end there (NoteMove).
bool StartWalk(DBFTable& table, WalkState* walk) {
  if (table.DBFRecordCount() == 0) return false;
  const int32_t left = table.RecordNumber();
  const MoveOutcome& top = table.DBFGoTop();
  return NoteMove(table, top, left, walk);
}

// A preview's step on the current record: lists it when a purge would mark
// it, counting it in *listed.
[[gnu::always_inline]] inline void ListRecord(PurgeEnvironment& env, DBFTable& table,
                                              int32_t current, int number_width,
                                              WalkFailures& failures, int64_t* listed) {
  if (!PreviewMarks(table)) return;
  if (FlagIsEndOfFileMark(table)) {
    // Left by a purge, and said as the purge says it.
    failures.Add(current, RecordFailure::kEndOfFileMark, 0);
    return;
  }
  ++*listed;
  const PreviewLine line(current, number_width, table.SavedRecord().data(),
                         table.FieldDescriptors(), table.FieldCount());
  env.console.WriteLine(line.text());
}

// A purge's mark of the current record, once the first look found the mark
// in it: decided again under the record's own lock. Counts in *marked what
// is known to be on disk, and notes in failures what went wrong.
void MarkRecord(DBFTable& table, int32_t current, WalkFailures& failures, int64_t* marked) {
  const DBFTable::DeleteOutcome mark = table.DeleteRecordIf(RecordHoldsMark);
  switch (mark.result) {
    case DBFTable::DeleteResult::kMarked:
      ++*marked;
      if (mark.code != code::kOk) failures.Add(current, RecordFailure::kLockKept, mark.code);
      break;
    case DBFTable::DeleteResult::kNotPassed:
      // Another station took the mark away meanwhile: not ours to mark.
      // Or its flag byte is the end-of-file mark: said, since the mark
      // is still in its field.
      if (mark.end_of_file_mark) failures.Add(current, RecordFailure::kEndOfFileMark, 0);
      if (mark.code != code::kOk) {
        failures.Add(current, RecordFailure::kLockKeptUnmarked, mark.code);
      }
      break;
    case DBFTable::DeleteResult::kFailed:
      if (mark.held_past_limit) {
        failures.AddHeld(current, RecordFailure::kNotMarked);
      } else {
        failures.Add(current, RecordFailure::kNotMarked, mark.code);
      }
      break;
    case DBFTable::DeleteResult::kMaybeMarked:
      // Not counted: the count says only what is known to be on disk.
      failures.Add(current, RecordFailure::kMarkMayStand, mark.code);
      break;
  }
}

// Walks the table from record 1 to its end: a preview lists, a purge marks.
// The records marked on disk, each one written and committed (a preview:
// the records listed). Wide: a table may hold far more than 32,767 marks.
int64_t WalkTable(PurgeEnvironment& env, DBFTable& table, RunKind kind, WalkState* walk) {
  int64_t purge_count = 0;
  WalkFailures& failures = walk->failures;
  bool walk_ended = StartWalk(table, walk);

  Real48 step;
  Real48::FromDouble(1.0, &step);
  WalkProgress* progress = env.progress;
  if (progress != nullptr) {
    progress->Start(table.DBFRecordCount(),
                    kind == RunKind::kPreview ? ProgressCount::kFound : ProgressCount::kMarked);
  }
  const int number_width = DecimalWidth(table.DBFRecordCount());
  const FirstLook first_look(table);
  while (!table.AtEOF() && !walk_ended) {
    const int32_t current = table.RecordNumber();
    if (kind == RunKind::kPreview) {
      ListRecord(env, table, current, number_width, failures, &purge_count);
    } else if (first_look.ImageHoldsMark(table)) {
      // The record as read is only the first look; the mark is decided on
      // the record as the file holds it under the mark's own lock.
      MarkRecord(table, current, failures, &purge_count);
    }
    const MoveOutcome& skip = table.DBFSkip(step);
    walk_ended = NoteMove(table, skip, current, walk);
    if (progress != nullptr) progress->RecordDone(purge_count);
  }
  if (progress != nullptr) progress->End();
  // A last read that found nothing, with no read after it to confirm an end.
  if (!walk_ended && walk->beyond_from != 0) {
    failures.Add(walk->beyond_from, RecordFailure::kNotRead, walk->beyond_code);
  }
  return purge_count;
}

// The closing lines: the count (or, where the table's name leads elsewhere
// now, the line that stands for it), the pack note and the records the run
// could not do its job on. True when the count stands for the table.
bool ReportWalk(PurgeEnvironment& env, const DBFTable& table, RunKind kind, int64_t purge_count,
                const WalkFailures& failures) {
  // What the walk did, it did to the file it had open. Where the name leads
  // elsewhere now, a count would stand for the table that is there instead,
  // which this run never saw.
  if (table.FileObject() != nullptr && NameLeadsElsewhere(env.dos, *table.FileObject())) {
    env.console.WriteLine(ReplacedLine(kind, purge_count));
    if (!failures.empty()) env.console.WriteLine(failures.SummaryLine());
    return false;
  }

  if (kind == RunKind::kPreview) {
    // Nothing was marked, so there is no pack note.
    env.console.WriteLine(std::to_string(purge_count) + std::string(kPreviewCountSuffix));
  } else {
    env.console.WriteLine(std::to_string(purge_count) + std::string(kCountSuffix));
    if (purge_count == 1) {
      env.console.WriteLine(kPackNoteOne);
    } else if (purge_count > 1) {
      env.console.WriteLine(kPackNoteMany);
    }
  }
  // The records the run could not do its job on, by number and reason: the
  // count above stands for the others.
  if (!failures.empty()) env.console.WriteLine(failures.SummaryLine());
  return true;
}

// The run proper, once the error object and the engine are started: the
// banner, the open, the walk, the closing lines, the close.
int PurgeAgendas(PurgeEnvironment& env, EngineContext& context, RunKind kind) {
  env.console.WriteLine(BannerLine());
  std::unique_ptr<DBFTable> table =
      OpenAgendaTable(env, context, kind == RunKind::kPreview, DBFTable::ImageConversion::kOnDemand,
                      env.run_records, kProgramName);
  if (table == nullptr) return kExitFailure;

  WalkState walk{WalkFailures(env.wait_limit)};
  const int64_t purge_count = WalkTable(env, *table, kind, &walk);
  if (!ReportWalk(env, *table, kind, purge_count, walk.failures)) return kExitFailure;

  // No DBFDone here: every mark is on disk already, and the header is not
  // rewritten. The handles go back all the same, and their share slots
  // with them, so that a process that runs again has every slot it had. A
  // failed close there loses nothing that was not committed before.
  table->DBFCloseFiles();
  return walk.failures.empty() ? kExitSuccess : kExitFailure;
}

// Starts the engine in a context of the run's own, and runs.
int Run(PurgeEnvironment& env, RunKind kind) {
  // The run's engine settings, its process name and its error object: one
  // of each for the whole run, gone with it.
  EngineContext context;
  if (!StartRunEngine(env, &context, kind == RunKind::kPreview)) return kExitFailure;
  return PurgeAgendas(env, context, kind);
}

}  // namespace

int RunPurge(PurgeEnvironment& env) { return Run(env, RunKind::kPurge); }

int RunPreview(PurgeEnvironment& env) { return Run(env, RunKind::kPreview); }

}  // namespace agenda
