#include "recall/recall_run.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_codes.h"
#include "purge/agenda_open.h"
#include "purge/command_line.h"
#include "purge/exit_status.h"
#include "purge/preview_line.h"
#include "purge/table_identity.h"
#include "purge/walk_failures.h"
#include "recall/recall_command_line.h"
#include "table/dbf_table.h"
#include "table/engine_context.h"

namespace agenda {
namespace {

constexpr uint8_t kDeletedFlag = '*';
constexpr uint8_t kLiveFlag = ' ';

enum class RecallKind {
  kRecall,   // clears the flags
  kPreview,  // lists the records a recall would clear
};

// What one recall run has done so far.
struct RecallState {
  explicit RecallState(const PurgeEnvironment& env) : failures(env.wait_limit) {}
  // Records recalled on disk (a preview: listed). Wide, as the purge's.
  int64_t count = 0;
  WalkFailures failures;
};

// The change of a recall, on the record as the file holds it under its
// lock: a set flag cleared, any other record left.
DBFTable::RecordChange ClearDeletionFlag(uint8_t* record) {
  if (record[0] != kDeletedFlag) return DBFTable::RecordChange::kNone;
  record[0] = kLiveFlag;
  return DBFTable::RecordChange::kFlag;
}

// Prints the record's line: number, flag and first fields as stored.
void ListRecord(PurgeEnvironment& env, const DBFTable& table, int32_t n, const uint8_t* record) {
  const PreviewLine line(n, DecimalWidth(table.DBFRecordCount()), record, table.FieldDescriptors(),
                         table.FieldCount());
  env.console.WriteLine(line.text());
}

// Recalls record n, 1 or more. False when n lies past the table's records
// (after the table read its count again): so does every record after it.
bool RecallRecord(PurgeEnvironment& env, DBFTable& table, int32_t n, std::vector<uint8_t>& record,
                  RecallState* state) {
  const DBFTable::UpdateOutcome outcome =
      table.UpdateRecordUnderLock(n, record.data(), ClearDeletionFlag);
  const bool unlock_failed = outcome.failed_at == DBFFile::RecordStep::kUnlock;
  const bool written = outcome.change == DBFTable::RecordChange::kFlag &&
                       (outcome.code == code::kOk || unlock_failed);
  if (written) {
    ++state->count;
    ListRecord(env, table, n, record.data());
    if (unlock_failed) {
      table.DBFReportError(n);
      state->failures.Add(n, RecordFailure::kRecalledLockKept, outcome.code);
    }
    return true;
  }
  if (outcome.code == code::kOk || unlock_failed) {
    // Not deleted (another station may have recalled it meanwhile): nothing
    // to take back. A lock kept after it is reported.
    if (unlock_failed) table.DBFReportError(n);
    state->failures.Add(n, RecordFailure::kNotDeleted, code::kOk);
    return true;
  }
  if (outcome.code == code::kEndOfFile && outcome.failed_at == DBFFile::RecordStep::kNone) {
    return false;
  }
  if (outcome.held_past_limit) {
    state->failures.AddHeld(n, RecordFailure::kNotRecalled);
    return true;
  }
  table.DBFReportError(n);
  state->failures.Add(
      n, outcome.may_stand ? RecordFailure::kRecallMayStand : RecordFailure::kNotRecalled,
      outcome.code);
  return true;
}

// The preview of record n: read under a read lock, listed when deleted.
// False as RecallRecord answers it.
bool PreviewRecord(PurgeEnvironment& env, DBFTable& table, int32_t n, RecallState* state) {
  const MoveOutcome& move = table.DBFGoToRecord(n);
  if (move.read == code::kEndOfFile && table.RecordNumber() != n) return false;
  if (move.read_held_past_limit) {
    state->failures.AddHeld(n, RecordFailure::kNotRead);
  } else if (move.read != code::kOk) {
    state->failures.Add(n, RecordFailure::kNotRead, move.read);
  } else if (table.SavedRecord()[0] == kDeletedFlag) {
    ++state->count;
    ListRecord(env, table, n, table.SavedRecord().data());
  } else {
    state->failures.Add(n, RecordFailure::kNotDeleted, code::kOk);
  }
  return true;
}

// Takes each record of records in turn; the rest, once one lies past the
// table's records, are named out of range without a look.
void TakeRecords(PurgeEnvironment& env, DBFTable& table, const RecordList& records, RecallKind kind,
                 RecallState* state) {
  std::vector<uint8_t> record(table.FileObject()->RecordLength());
  bool past_end = false;
  for (const RecordRange& range : records.ranges) {
    if (past_end) {
      state->failures.AddRange(range.first, range.last, RecordFailure::kOutOfRange);
      continue;
    }
    for (int64_t n = range.first; n <= range.last; ++n) {
      const auto number = static_cast<int32_t>(n);
      const bool taken = kind == RecallKind::kPreview
                             ? PreviewRecord(env, table, number, state)
                             : RecallRecord(env, table, number, record, state);
      if (!taken) {
        past_end = true;
        state->failures.AddRange(number, range.last, RecordFailure::kOutOfRange);
        break;
      }
    }
  }
}

// The line that stands for the count when the table's name led elsewhere at
// the end.
std::string ReplacedDuringRecall(RecallKind kind, int64_t count) {
  const std::string records = std::to_string(count) + " records";
  if (kind == RecallKind::kPreview) {
    return "AGENDAS.DBF was replaced or removed during the preview: the " + records +
           " listed are those of the file it had open.";
  }
  return "AGENDAS.DBF was replaced or removed during the recall: what it recalled (" + records +
         ") went to the file it had open, not to AGENDAS.DBF.";
}

int Recall(PurgeEnvironment& env, const RecordList& records, RecallKind kind) {
  env.console.WriteLine(BannerLine(kRecallProgramName));
  const bool preview = kind == RecallKind::kPreview;
  // The run's engine settings, its process name and its error object: one
  // of each for the whole run, gone with it.
  EngineContext context;
  if (!StartRunEngine(env, &context, preview)) return kExitFailure;
  // Every record read alone, as fresh as a read can be: the records named
  // are few and anywhere in the table.
  std::unique_ptr<DBFTable> table = OpenAgendaTable(
      env, context, preview, DBFTable::ImageConversion::kEveryRead, /*run_records=*/0);
  if (table == nullptr) return kExitFailure;

  RecallState state(env);
  TakeRecords(env, *table, records, kind, &state);
  // What the recall did, it did to the file it had open.
  const bool replaced = NameLeadsElsewhere(env.dos, table->FileObject()->File());
  if (replaced) {
    env.console.WriteLine(ReplacedDuringRecall(kind, state.count));
  } else if (preview) {
    env.console.WriteLine(std::to_string(state.count) +
                          " records would be recalled; none was changed.");
  } else {
    env.console.WriteLine(std::to_string(state.count) + " records recalled.");
  }
  if (!state.failures.empty()) env.console.WriteLine(state.failures.SummaryLine());
  // Every recall is on disk already: the handles, their locks and the share
  // slot go back without a write.
  table->DBFCloseFiles(nullptr);
  return state.failures.empty() && !replaced ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunRecall(PurgeEnvironment& env, const RecordList& records) {
  return Recall(env, records, RecallKind::kRecall);
}

int RunRecallPreview(PurgeEnvironment& env, const RecordList& records) {
  return Recall(env, records, RecallKind::kPreview);
}

}  // namespace agenda
