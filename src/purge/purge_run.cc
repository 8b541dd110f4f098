#include "purge/purge_run.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "errors/error_codes.h"
#include "errors/error_object.h"
#include "file/file_open_mode.h"
#include "file/file_utils.h"
#include "purge/command_line.h"
#include "purge/exit_status.h"
#include "table/dbf_table.h"
#include "util/real48.h"

namespace agenda {
namespace {

constexpr std::string_view kExistenceName = "agendas.dbf";
constexpr std::string_view kTableName = "agendas";
constexpr std::string_view kMark = "**********";

constexpr std::string_view kNotFound = "AGENDAS.DBF not found.";
constexpr std::string_view kNotEnoughMemory = "Not enough memory";
constexpr std::string_view kCountSuffix = " records deleted.";
constexpr std::string_view kPackNoteOne =
    "This record will be removed with the next pack operation.";
constexpr std::string_view kPackNoteMany =
    "These records will be removed with the next pack operation.";

// Passes every report on to the real box and counts it. The engine's writing
// operations report their own failures and return normally; the count is how
// the run learns that a write it went past failed.
class CountingMessageBox : public MessageBox {
 public:
  explicit CountingMessageBox(MessageBox& box) : box_(box) {}
  void ShowError(std::string_view line) override {
    ++shown_;
    box_.ShowError(line);
  }
  int shown() const { return shown_; }

 private:
  MessageBox& box_;
  int shown_ = 0;
};

// True when the current record's first field holds the mark: the image's
// first slot, right behind its flag byte, is the length-prefixed text of
// length 10 holding ten asterisks. Only a character field of width 10 gives
// that slot; the checks before the comparison keep it inside the image (and
// off an image that holds no record yet) whatever the first field is.
bool HoldsMark(const DBFTable& table, const uint8_t* image) {
  if (image == nullptr || table.RecordNumber < 1) return false;
  if (table.FieldCount < 1 || table.FieldDescriptors == nullptr) return false;
  if (table.FieldDescriptors[0].Type != 'C') return false;
  if (table.ImageSize < static_cast<int16_t>(2 + kMark.size())) return false;
  return image[1] == kMark.size() && std::memcmp(image + 2, kMark.data(), kMark.size()) == 0;
}

// After a move: any code but the 502 of a skip from record 0 (a table
// without records) means its write-back or its read failed. The walk goes on
// past such a record, but the run did not do its whole job.
bool MoveFailed(const DBFTable& table) {
  if (table.ErrorCode == code::kOk) return false;
  return !(table.ErrorCode == code::kEndOfFile && table.RecordNumber == 0);
}

// The run proper, once the error object and the engine are started.
int PurgeAgendas(PurgeEnvironment& env, const CountingMessageBox& box) {
  int64_t purge_count = 0;  // wide: a table may hold far more than 32,767 marks
  env.console.WriteLine(BannerLine());

  if (!FileExists(env.dos, kExistenceName, FileOpenMode())) {
    env.console.WriteLine(kNotFound);
    return kExitFailure;
  }
  if (env.heap.MaxAvail() <= DBFTable::kSize) {
    env.console.ClearScreen();
    env.console.WriteLine(kNotEnoughMemory);
    return kExitFailure;
  }

  uint8_t* image = nullptr;
  std::unique_ptr<DBFTable> table =
      DBFTable::DBFInit(env.dos, env.heap, kTableName, "", nullptr, &image);
  int16_t open_error = table->ErrorCode;
  if (open_error != code::kOk) {
    table->DBFReportError();
    table->DBFDone(&open_error);
    return kExitFailure;
  }

  const int reports_before = box.shown();
  bool record_failed = false;
  if (table->DBFRecordCount() > 0) {
    table->DBFGoTop();
    record_failed = MoveFailed(*table);
  }

  Real48 step;
  Real48::FromDouble(1.0, &step);
  while (!table->AtEOF) {
    if (HoldsMark(*table, image)) {
      ++purge_count;  // counted whatever the write's outcome
      table->DeleteRecord();
      if (table->ErrorCode != code::kOk) record_failed = true;
    }
    table->DBFSkip(step);
    if (MoveFailed(*table)) {
      record_failed = true;
      // A header that promises more records than the file holds: this one
      // and every one after it lie beyond the end, with nothing to mark.
      // Walking on would only fail read after read, up to two thousand
      // million of them.
      if (table->RecordBeyondFileEnd()) break;
    }
  }

  env.console.WriteLine(std::to_string(purge_count) + std::string(kCountSuffix));
  if (purge_count == 1) {
    env.console.WriteLine(kPackNoteOne);
  } else if (purge_count > 1) {
    env.console.WriteLine(kPackNoteMany);
  }

  // No DBFDone here: every mark is on disk already, and the header is not
  // rewritten. Dropping the object only frees its memory.
  if (record_failed || box.shown() != reports_before) return kExitFailure;
  return kExitSuccess;
}

}  // namespace

int RunPurge(PurgeEnvironment& env) {
  // The console and the box are the environment's; the mouse needs nothing.
  CountingMessageBox box(env.box);
  if (!CreateErrorObject(env.heap, box)) {
    env.console.WriteLine(kNoMemoryForErrorObject);
    return kExitFailure;
  }
  StartTableEngine();
  int status = PurgeAgendas(env, box);
  DestroyErrorObject(env.heap);
  return status;
}

}  // namespace agenda
