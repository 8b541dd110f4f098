// Table open and close, the blank record, the index list and the report.

#include "table/dbf_table.h"

#include <cstring>
#include <limits>
#include <utility>

#include "errors/error_codes.h"
#include "errors/error_object.h"
#include "file/locking.h"
#include "table/record_image.h"
#include "util/text.h"

namespace agenda {
namespace {

constexpr size_t kFileNameLength = 79;
constexpr size_t kDirectoryLength = 67;
constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 4;
constexpr std::string_view kDefaultExtension = ".DBF";

// Version bytes of tables that have a memo file.
constexpr uint8_t kVersionDBase3Memo = 0x83;
constexpr uint8_t kVersionDBase4Memo = 0x8B;

std::string_view Prefix(std::string_view text, size_t n) { return text.substr(0, n); }

}  // namespace

bool DBFTable::VersionDeclaresMemo(uint8_t version) {
  return version == kVersionDBase3Memo || version == kVersionDBase4Memo;
}

std::unique_ptr<DBFTable> DBFTable::DBFInit(EngineContext& context, DosServices& dos, Heap& heap,
                                            std::string_view file_name, std::string_view index_list,
                                            uint8_t** record_buffer_out, uint8_t** image_out,
                                            ImageConversion conversion, int32_t run_records) {
  std::unique_ptr<DBFTable> table(new DBFTable(context, dos, heap));
  table->charged_ = heap.Charge(kSize);
  table->Open(Prefix(file_name, kFileNameLength), index_list, record_buffer_out, image_out,
              conversion, run_records);
  // A failed open gives back every lock its files took, their share slots
  // too, before the caller can report it: no station waits on a table
  // while its error box is up.
  if (table->error_code_ != code::kOk) table->ReleaseLocks();
  return table;
}

void DBFTable::BuildFileNames(std::string_view file_name) {
  // The directory part ends with the last "\", ":" or "/"; the extension is
  // searched only after it, so a directory with a "." cannot pass for one.
  size_t name_start = file_name.find_last_of("\\:/");
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  std::string_view directory = Prefix(file_name.substr(0, name_start), kDirectoryLength);
  std::string_view rest = file_name.substr(name_start);
  size_t dot = rest.find('.');
  std::string_view name = Prefix(rest.substr(0, dot), kNameLength);
  std::string_view extension = dot == std::string_view::npos
                                   ? std::string_view()
                                   : Prefix(rest.substr(dot), kExtensionLength);
  if (extension.empty()) extension = kDefaultExtension;
  if (directory.empty()) directory = Prefix(default_directory_.view(), kDirectoryLength);

  ShortString full;
  full.Assign(directory);
  full.Append(name);
  full.Append(extension);
  file_name_.Assign(UpperCase(full.view()).view());
  table_name_.Assign(name);

  // The memo file: the extension's last character becomes "T" (AGENDAS.DBF
  // gives AGENDAS.DBT); a bare "." gets the "T" after it.
  ShortString memo;
  memo.Assign(directory);
  memo.Append(name);
  memo.Append(extension.size() > 1 ? extension.substr(0, extension.size() - 1) : extension);
  memo.Append('T');
  memo_file_name_.Assign(UpperCase(memo.view()).view());
}

void DBFTable::Open(std::string_view file_name, std::string_view index_list,
                    uint8_t** record_buffer_out, uint8_t** image_out, ImageConversion conversion,
                    int32_t run_records) {
  ShortString index_copy(index_list);
  context_.EnterStep("DBFInit");
  default_directory_ = context_.DefaultDirectory();
  shared_ = true;

  BuildFileNames(file_name);
  if (!OpenTableFile()) return;
  if (!AllocateRecordBuffers(record_buffer_out, run_records)) return;
  if (!AllocateImage(conversion, image_out)) return;

  record_number_ = 0;
  DBFBlankRecord(record_buffer_.data());
  at_eof_ = false;
  at_bof_ = false;

  DBFOpenIndexes(&index_copy);
  if (error_code_ != code::kOk) return;
  GoToFirstRecord();
  OpenMemoFile();
}

bool DBFTable::OpenTableFile() {
  context_.EnterStep("DBFInitAllocateDBF");
  shared_ = ShareAvailable(dos_, file_name_.view());
  if (heap_.MaxAvail() <= DBFFile::kSize) {
    error_code_ = code::kMemoryAllocation;
    return false;
  }
  file_object_ = DBFFile::DBFFileOpen(dos_, heap_, file_name_.view(), OpenModeFor(shared_),
                                      context_.FileOpenMode());
  error_code_ = file_object_->ErrorCode();
  return error_code_ == code::kOk;
}

bool DBFTable::AllocateRecordBuffers(uint8_t** record_buffer_out, int32_t run_records) {
  context_.EnterStep("DBFInitAllocBufs&FLDS");
  const uint32_t record_length = file_object_->RecordLength();
  // Nothing may read or write outside a record: the flag and every field
  // must lie inside the record length.
  uint32_t used = 1;
  for (int16_t i = 0; i < file_object_->FieldCount(); ++i) {
    used += file_object_->FieldDescriptors()[static_cast<uint32_t>(i)].Width;
  }
  if (used > record_length) {
    error_code_ = code::kNotDbfFormat;
    return false;
  }
  if (heap_.MaxAvail() < 2 * record_length) {
    error_code_ = code::kMemoryAllocation;
    return false;
  }
  record_length_ = record_length;
  // Both or neither: one that was granted alone goes back at once.
  HeapBuffer record = HeapBuffer::Allocate(heap_, record_length);
  HeapBuffer saved = HeapBuffer::Allocate(heap_, record_length);
  if (record.empty() || saved.empty()) {
    error_code_ = code::kMemoryAllocation;
    return false;
  }
  // SavedRecord is not filled by the design: zeros rather than whatever the
  // heap held, as Allocate gives them.
  record_buffer_ = std::move(record);
  saved_record_ = std::move(saved);
  if (record_buffer_out != nullptr) *record_buffer_out = record_buffer_.data();
  // The walk's run buffer, when the caller asked for runs.
  if (shared_ && run_records > 1) {
    error_code_ = file_object_->StartRunReads(run_records);
    if (error_code_ != code::kOk) return false;
  }
  return true;
}

bool DBFTable::AllocateImage(ImageConversion conversion, uint8_t** image_out) {
  field_count_ = file_object_->FieldCount();
  uint32_t image_size = 1;
  for (int16_t i = 0; i < field_count_; ++i) {
    if (i < kOnDemandFieldLimit) slot_at_[i] = static_cast<uint16_t>(image_size);
    image_size += SlotSize(FieldDescriptors()[i]);
  }
  if (field_count_ <= kOnDemandFieldLimit)
    slot_at_[field_count_] = static_cast<uint16_t>(image_size);

  context_.EnterStep("DBFInitAllocPasRec");
  // An image beyond the 16-bit ImageSize cannot be held either.
  if (image_size > static_cast<uint32_t>(std::numeric_limits<int16_t>::max()) ||
      heap_.MaxAvail() < image_size) {
    error_code_ = code::kMemoryAllocation;
    return false;
  }
  pas_rec_ = HeapBuffer::Allocate(heap_, image_size);
  if (pas_rec_.empty()) {
    error_code_ = code::kMemoryAllocation;
    return false;
  }
  image_size_ = static_cast<int16_t>(image_size);
  // Zeros, as Allocate gives them: the first slot is then an empty text,
  // which no mark can equal.
  on_demand_ = conversion == ImageConversion::kOnDemand && field_count_ <= kOnDemandFieldLimit &&
               image_size <= kShadowCapacity;
  if (image_out != nullptr) *image_out = on_demand_ ? nullptr : pas_rec_.data();
  return true;
}

void DBFTable::GoToFirstRecord() {
  if (DBFRecordCount() > 0) {
    const MoveOutcome top = DBFGoTop();
    // A record 1 that could not be read is that record's failure, not the
    // open's: the table is open without it (HoldsCurrentRecord is false),
    // and a walk reads it again at its own go-top. One failed read must not
    // cost the whole table.
    if (top.read != code::kOk && top.read != code::kDbfNotProperlyOpened && record_number_ == 1) {
      error_code_ = code::kOk;
    }
  }
  if (error_code_ == code::kEndOfFile || error_code_ == code::kAtEndOfIndex)
    error_code_ = code::kOk;
}

void DBFTable::OpenMemoFile() {
  context_.EnterStep("DBFInitAllocDBT");
  memo_object_ = nullptr;
  const uint8_t version = file_object_->Version();
  if (!VersionDeclaresMemo(version)) return;
  if (heap_.MaxAvail() <= DBTFile::kSize) {
    error_code_ = code::kMemoryAllocation;
    return;
  }
  memo_object_ = DBTFile::DBTInit(
      dos_, heap_, memo_file_name_.view(), OpenModeFor(shared_), context_.FileOpenMode(),
      version == kVersionDBase3Memo ? DBTFile::Variant::kDBase3 : DBTFile::Variant::kDBase4);
  // A failure of the memo file wins; a good open must not hide a failed
  // go-top.
  if (memo_object_->ErrorCode() != code::kOk) error_code_ = memo_object_->ErrorCode();
}

int16_t DBFTable::DBFDone() {
  error_code_ = code::kOk;
  DBFPutChanges();
  DBFCloseIndexes();

  if (memo_object_ != nullptr) {
    if (shared_) {
      memo_object_->DBTLock(kLockWait);
      memo_object_->DBTRefresh();
      memo_object_->DBTLock(kUnlock);
    }
    const int16_t memo_result = DBTFile::DBTDone(memo_object_);
    if (memo_result != code::kOk) error_code_ = memo_result;
    memo_object_ = nullptr;
  }

  ReleaseBuffers();

  if (file_object_ != nullptr) {
    int16_t lock_result = code::kOk;
    if (shared_) {
      file_object_->LockNrRecs(kLockWait);
      file_object_->RereadHeader();
      lock_result = file_object_->LockNrRecs(kUnlock);
    }
    const int16_t close_result = DBFFile::DBFFileClose(file_object_);
    if (close_result != code::kOk) error_code_ = close_result;
    file_object_ = nullptr;
    field_count_ = 0;
    if (error_code_ == code::kOk && lock_result != code::kOk) error_code_ = lock_result;
  }
  return error_code_;
}

void DBFTable::ReleaseBuffers() {
  // Not on demand first: on demand means the buffers exist.
  on_demand_ = false;
  record_buffer_.Reset();
  saved_record_.Reset();
  pas_rec_.Reset();
  shadow_valid_ = false;
  converted_ = 0;
  loaded_record_ = 0;
}

void DBFTable::ReleaseLocks() {
  if (file_object_ != nullptr) file_object_->ReleaseLocks();
  if (memo_object_ != nullptr) memo_object_->ReleaseLocks();
}

int16_t DBFTable::DBFCloseFiles() {
  int16_t outcome = code::kOk;
  if (memo_object_ != nullptr) outcome = DBTFile::DBTDone(memo_object_);
  if (file_object_ != nullptr) {
    const int16_t closed = DBFFile::DBFFileRelease(file_object_);
    if (outcome == code::kOk || outcome == code::kFileNotOpen) outcome = closed;
  }
  field_count_ = 0;
  ReleaseBuffers();
  error_code_ = outcome;
  return outcome;
}

DBFTable::~DBFTable() {
  // Without DBFDone nothing is written; the file objects close their
  // handles as they go (see "Closing" in dbf_table.h). What the table took
  // goes back buffers first, then the file objects, the object's own charge
  // last.
  record_buffer_.Reset();
  saved_record_.Reset();
  pas_rec_.Reset();
  memo_object_.reset();
  file_object_.reset();
  if (charged_) heap_.Uncharge(kSize);
}

int32_t DBFTable::DBFRecordCount() const {
  return file_object_ != nullptr ? file_object_->NrRecs() : 0;
}

void DBFTable::DBFBlankRecord(uint8_t* buffer) const {
  if (buffer == nullptr) return;
  // Bytes past the last field are blanks too.
  std::memset(buffer, ' ', record_length_);
  uint32_t at = 1;
  const FieldDescriptor* fields = FieldDescriptors();
  for (int16_t i = 0; i < field_count_; ++i) {
    const FieldDescriptor& field = fields[i];
    const uint32_t width = field.Width;
    if (width > 0) {
      // Every field keeps its own width, whatever its type, so that the
      // fields behind it stay in place.
      switch (KindOf(field)) {
        case SlotKind::kNumber:
          buffer[at + width - 1] = '0';
          break;
        case SlotKind::kLogical:
          buffer[at] = 'T';
          break;
        case SlotKind::kText:
        case SlotKind::kDate:
          break;
      }
    }
    at += width;
  }
}

bool DBFTable::DBFAcceptRecord() { return true; }

void DBFTable::DBFOpenIndexes(ShortString* index_list) {
  context_.EnterStep("DBFOpenIndexes");
  index_names_.Clear();
  if (index_list == nullptr) return;
  *index_list = UpperCase(index_list->view());
  if (TrimRight(index_list->view()).empty()) {
    index_list->Clear();
    index_names_.Clear();
    order_index_ = 0;
    return;
  }
  // This engine keeps no index up to date; a table opened with indexes would
  // leave them stale at the first write.
  error_code_ = code::kOperationFailed;
}

void DBFTable::DBFCloseIndexes() {
  context_.EnterStep("DBFCloseIndexes");
  index_names_.Clear();
  order_index_ = 0;
}

void DBFTable::DBFReportError(int32_t record) {
  // A range whose unlock failed is tried again before the report goes up,
  // which may wait for a user: no station waits on it meanwhile.
  if (file_object_ != nullptr) file_object_->RetryFailedUnlocks();
  if (memo_object_ != nullptr) memo_object_->RetryFailedUnlocks();
  ErrorObject* reporter = context_.ErrorObject();
  if (reporter == nullptr) return;
  reporter->ReportError(error_code_, context_.ProcessName().view(), table_name_.view(),
                        index_names_.view(), record);
}

}  // namespace agenda
