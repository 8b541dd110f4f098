#include "recall/recall_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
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

// What taking one record came to, for the walk over the list.
struct Taken {
  enum Kind {
    kDone,         // recalled, or noted in the failures
    kPastCount,    // beyond the table's records (after the count was read again)
    kPastFileEnd,  // its read found the file ending before it; not noted yet
  };
  Kind kind = kDone;
  int16_t code = code::kOk;  // for kPastFileEnd, the read's
};

// Recalls record n, 1 or more.
Taken RecallRecord(PurgeEnvironment& env, DBFTable& table, int32_t n, std::vector<uint8_t>& record,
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
    return {};
  }
  if (outcome.code == code::kOk || unlock_failed) {
    // Not deleted (another station may have recalled it meanwhile): nothing
    // to take back. A lock kept after it is reported.
    if (unlock_failed) table.DBFReportError(n);
    state->failures.Add(n, RecordFailure::kNotDeleted, code::kOk);
    return {};
  }
  if (outcome.code == code::kEndOfFile && outcome.failed_at == DBFFile::RecordStep::kNone) {
    return {Taken::kPastCount};
  }
  if (outcome.read_past_file_end) return {Taken::kPastFileEnd, outcome.code};
  if (outcome.held_past_limit) {
    state->failures.AddHeld(n, RecordFailure::kNotRecalled);
    return {};
  }
  table.DBFReportError(n);
  state->failures.Add(
      n, outcome.may_stand ? RecordFailure::kRecallMayStand : RecordFailure::kNotRecalled,
      outcome.code);
  return {};
}

// The preview of record n: read under a read lock, listed when deleted.
Taken PreviewRecord(PurgeEnvironment& env, DBFTable& table, int32_t n, RecallState* state) {
  const MoveOutcome& move = table.DBFGoToRecord(n);
  if (move.read == code::kEndOfFile && table.RecordNumber() != n) return {Taken::kPastCount};
  if (move.read != code::kOk && move.read_past_file_end) return {Taken::kPastFileEnd, move.read};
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
  return {};
}

// Names the records of range from first on without a look: those past the
// table's count out of range, the others as what says.
void NameUnread(const RecordRange& range, int64_t first, int32_t count, RecordFailure what,
                RecallState* state) {
  const int64_t within_last = std::min<int64_t>(range.last, count);
  if (first <= within_last) {
    state->failures.AddRange(static_cast<int32_t>(first), static_cast<int32_t>(within_last), what);
  }
  const int64_t past_first = std::max<int64_t>(first, int64_t{count} + 1);
  if (past_first <= range.last) {
    state->failures.AddRange(static_cast<int32_t>(past_first), range.last,
                             RecordFailure::kOutOfRange);
  }
}

// Takes each record of records in turn. Once one lies past the table's
// count, the rest are named out of range without a look; once two found the
// file ending before them (one alone may be a short read), the rest are
// named as lying beyond its end, or out of range past the count.
void TakeRecords(PurgeEnvironment& env, DBFTable& table, const RecordList& records, RecallKind kind,
                 RecallState* state) {
  std::vector<uint8_t> record(table.FileObject()->RecordLength());
  const RecordFailure not_taken =
      kind == RecallKind::kPreview ? RecordFailure::kNotRead : RecordFailure::kNotRecalled;
  // A record whose read found the file's end, until the next read says
  // whether it was the end.
  int32_t beyond_from = 0;
  int16_t beyond_code = code::kOk;
  // Once the rest are known without a look: how they are named.
  std::optional<RecordFailure> rest;
  for (const RecordRange& range : records.ranges) {
    if (rest.has_value()) {
      NameUnread(range, range.first, table.DBFRecordCount(), *rest, state);
      continue;
    }
    for (int64_t n = range.first; n <= range.last; ++n) {
      const auto number = static_cast<int32_t>(n);
      const Taken taken = kind == RecallKind::kPreview
                              ? PreviewRecord(env, table, number, state)
                              : RecallRecord(env, table, number, record, state);
      if (beyond_from != 0 && taken.kind == Taken::kPastFileEnd) {
        state->failures.Add(beyond_from, RecordFailure::kBeyondFileEnd, code::kOk);
        beyond_from = 0;
        rest = RecordFailure::kBeyondFileEnd;
      } else if (beyond_from != 0) {
        state->failures.Add(beyond_from, not_taken, beyond_code);
        beyond_from = 0;
      }
      if (!rest.has_value() && taken.kind == Taken::kPastFileEnd) {
        beyond_from = number;
        beyond_code = taken.code;
      } else if (taken.kind == Taken::kPastCount) {
        rest = RecordFailure::kOutOfRange;
      }
      if (rest.has_value()) {
        NameUnread(range, n, table.DBFRecordCount(), *rest, state);
        break;
      }
    }
  }
  // The last record read found the end, with no read after it to say more.
  if (beyond_from != 0) state->failures.Add(beyond_from, not_taken, beyond_code);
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
  std::unique_ptr<DBFTable> table =
      OpenAgendaTable(env, context, preview, DBFTable::ImageConversion::kEveryRead,
                      /*run_records=*/0, kRecallProgramName);
  if (table == nullptr) return kExitFailure;

  RecallState state(env);
  TakeRecords(env, *table, records, kind, &state);
  // What the recall did, it did to the file it had open.
  const bool replaced = NameLeadsElsewhere(env.dos, *table->FileObject());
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
  table->DBFCloseFiles();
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
