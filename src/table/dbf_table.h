#ifndef AGENDA_TABLE_DBF_TABLE_H_
#define AGENDA_TABLE_DBF_TABLE_H_

#include <cassert>
#include <cstdint>
#include <memory>
#include <string_view>

#include "file/memo_file.h"
#include "file/table_file.h"
#include "platform/dos_services.h"
#include "platform/heap.h"
#include "platform/heap_array.h"
#include "table/engine_context.h"
#include "table/record_image.h"
#include "util/real48.h"
#include "util/short_text.h"

namespace agenda {

// What one move (DBFGoTop, DBFSkip) came to: the code of each step that can
// fail, 0 where it went well or had nothing to do. After the move the
// table's ErrorCode holds Code().
struct MoveOutcome {
  // The write-back of the record the move left.
  int16_t write_back = 0;
  // Shared, a read past the record count first reads the count again, as
  // another station may have appended: the first that failed of the wait
  // for the count's lock, the read of the header and the giving back of the
  // lock. After a failure the count stays as it was.
  int16_t count_reread = 0;
  // The last failed read of a record a skip by more than one passed over.
  int16_t passed_over = 0;
  // The read of the record the move stands on: 0 when the buffers hold it
  // as read, 502 when the move stands on no record (a table without
  // records), otherwise why it was not read.
  int16_t read = 0;
  // That read found the file ending before the record: the header promises
  // records the file does not hold.
  bool read_past_file_end = false;
  // The read failed because the wait for the record's lock was given up at
  // the wait limit: another station still held the record.
  bool read_held_past_limit = false;

  // The move's one code: the read's failure, or else the last failure
  // before it, as every read of a move passes an earlier failure on.
  int16_t Code() const {
    if (read != 0) return read;
    return passed_over != 0 ? passed_over : write_back;
  }
  // True when every step went well: nothing to note for the move.
  bool Clean() const { return (write_back | count_reread | passed_over | read) == 0; }
};

// One open dBASE table: its table file, its memo file when it declares memos,
// the current record three times (RecordBuffer as stored, SavedRecord as last
// read, PasRec the typed record image) and its position.
//
// Borrows context, dos and heap, which must outlive it. Owns FileObject, MemoObject,
// RecordBuffer, SavedRecord and PasRec (the buffers taken from heap) and
// releases them in DBFDone (or, when DBFDone never runs, in its destructor,
// which writes nothing). Pointers handed out by DBFInit stay valid until DBFDone.
//
// Closing. Every way an engine object ends gives back its handles, and with
// them every lock and the share slot, so that no station is kept out by a
// caller who forgot a close. They differ in what they write and in who hears
// the outcome:
//   DBFTable::DBFDone         writes back a changed record, refreshes the memo
//                             file under its lock, reads the header again
//                             under the record-count lock and writes it when
//                             a record was written, closes both files;
//                             returns the first failure.
//   DBFTable::DBFCloseFiles   writes nothing, closes both files; returns the
//                             first failed close.
//   ~DBFTable                 as DBFCloseFiles for files still open, the
//                             outcome ignored (LevelDB's destructors do so).
//   DBFFile::DBFFileClose     writes the header when a record was written,
//                             closes; returns the first failure (506 when
//                             not open).
//   DBFFile::DBFFileRelease   writes nothing, closes; returns the close's.
//   ~DBFFile                  as DBFFileRelease for a handle still open, the
//                             outcome ignored.
//   DBTFile::DBTDone          closes; returns the close's (103 when not open).
//   ~DBTFile                  as DBTDone for a handle still open, the outcome
//                             ignored.
// Every close commits what was written (on POSIX fsync before close).
//
// Failures reach a caller in two shapes only: a 16-bit code, answered by the
// call and mirrored in ErrorCode() (DBFDone, DBFCloseFiles, DBFGetRecord,
// DBFPutChanges, DeleteRecord; DBFInit, which returns the table, leaves it
// in ErrorCode alone), and the outcome of a move (MoveOutcome: DBFGoTop,
// DBFSkip, DBFGoToRecord) or of a locked-record operation (DeleteOutcome:
// DeleteRecordIf; UpdateOutcome: UpdateRecordUnderLock;
// DBFFile::RecordOutcome: DBFFile::UpdateRecordUnderLock), whose Code() or
// code is mirrored in ErrorCode too. OpenCountHeldPastLimit says more about
// a failed open's code; it is no failure of its own.
class DBFTable {
 public:
  // The size the heap is charged for the object.
  static constexpr uint32_t kSize = 978;
  // The end-of-file mark. A station that lowers the record count writes it
  // into the flag byte of the first record past its new count: a flag that
  // holds it belongs to no record, and is never marked over.
  static constexpr uint8_t kEndOfFileMark = 0x1A;

  // True for the version bytes of tables that declare memo fields (83h,
  // 8Bh): their open opens the memo file beside them.
  static bool VersionDeclaresMemo(uint8_t version);

  // When the record image follows the record read.
  enum class ImageConversion {
    // Every slot at every read: PasRec always shows the current record.
    kEveryRead,
    // The flag at every read, a slot only when ImageSlot asks for it. A
    // table of more than kOnDemandFieldLimit fields, or whose image is larger
    // than 512 bytes, converts at every read all the same (ConvertsOnDemand
    // tells).
    kOnDemand,
  };
  static constexpr int16_t kOnDemandFieldLimit = 64;

  // Opens the table file_name (first 79 characters; ".DBF" added when it has
  // no extension, the context's DefaultDirectory when it has no directory) with the index
  // list index_list (only the empty list is supported). Charges kSize to
  // heap; the caller has checked that it is free. Positions on record 1 when
  // the table holds records. When record_buffer_out / image_out are given they
  // receive RecordBuffer / PasRec; converting on demand the image is not
  // handed out (image_out receives nullptr), since its slots are current
  // only as ImageSlot returns them. Always returns the table; the outcome is in
  // ErrorCode, and the caller must still call DBFDone.
  //
  // run_records above 1 makes the table a walk's (shared only): its
  // records are read in runs of up to that many (DBFFile::ReadRecordInRun),
  // each record as it stood when its run was read, which is earlier than a
  // read of its own would see it by less than one run's read. A mark is
  // still decided on the record read again under its own lock. 0 or 1: every
  // record is read alone, as fresh as a read can be.
  static std::unique_ptr<DBFTable> DBFInit(EngineContext& context, DosServices& dos, Heap& heap,
                                           std::string_view file_name, std::string_view index_list,
                                           uint8_t** record_buffer_out, uint8_t** image_out,
                                           ImageConversion conversion = ImageConversion::kEveryRead,
                                           int32_t run_records = 0);

  // Writes back a changed record, closes the memo file and the table file and
  // releases the buffers; returns the outcome, also left in ErrorCode. The
  // object itself is then released by its owner.
  int16_t DBFDone();

  // Closes the memo file and the table file without writing anything (no
  // write-back, no header) and releases the buffers; every lock, the share
  // slots too, goes with the handles. For a caller whose every write is on
  // disk already. Returns the first failed close's code, also left in
  // ErrorCode.
  int16_t DBFCloseFiles();

  virtual ~DBFTable();
  DBFTable(const DBFTable&) = delete;
  DBFTable& operator=(const DBFTable&) = delete;

  // The table file's record count; reads no file.
  int32_t DBFRecordCount() const;
  // Fills buffer (RecordLength bytes) with the blank record; nothing for nullptr.
  void DBFBlankRecord(uint8_t* buffer) const;
  // The acceptance test of DBFRecordGood; this table accepts every record.
  virtual bool DBFAcceptRecord();
  void DBFOpenIndexes(ShortString* index_list);
  void DBFCloseIndexes();
  // Shows the report of ErrorCode under the context's current ProcessName,
  // through its ErrorObject (nothing without one), naming record when it is
  // above 0 (the record a write failed on).
  void DBFReportError(int32_t record = 0);

  // Record image.

  // Reads record n into the buffers and the image; the caller sets
  // RecordNumber. Answers 502 for n outside the table as known after any
  // reread of the count, why the read failed, or else ErrorCode as the move
  // that reads has it (an earlier failure of the same move is passed on).
  // ErrorCode itself is the move's to set.
  int16_t DBFGetRecord(int32_t n);
  // The slot of field (0-based) in the image of the current record;
  // nullptr for a field the table does not have or without the buffers.
  // Converting on demand, the slot is converted from SavedRecord at its
  // first call for a record. The caller may change the slot through the
  // pointer: a change made until the next move is written back as any
  // change of the image. The pointer is into PasRec
  // and stays valid until DBFDone, but what it points to is the current
  // record's only until the next read, move or mark (DBFGetRecord, DBFGoTop,
  // DBFSkip, DBFSetAtEnd, DeleteRecordIf): ask again after any of them.
  uint8_t* ImageSlot(int16_t field);
  // True when slots are converted only as ImageSlot asks for them.
  bool ConvertsOnDemand() const { return on_demand_; }
  void DBFRecordToImage(const uint8_t* record, uint8_t* image);
  void DBFImageToRecord(const uint8_t* image, uint8_t* record);

  // Navigation. Each move answers what it came to (valid until the next
  // move), and ErrorCode then holds that outcome's Code(). A skip by 0 is
  // no move: it changes nothing, ErrorCode included, and answers an outcome
  // of nothing.
  const MoveOutcome& DBFGoTop();
  const MoveOutcome& DBFSkip(Real48 count);
  bool DBFRecordGood();
  void DBFSetAtEnd();
  // Moves to record n and makes it current: writes back the record it
  // leaves, then reads n (shared, under its lock, waiting while another
  // station holds it; a number past the count first reads the count again,
  // as another station may have appended). After a good read RecordNumber
  // is n and the buffers and the image hold it. A read that failed leaves
  // RecordNumber at n and the buffers holding no record (HoldsCurrentRecord
  // false), as a skip leaves them. A number outside the table is no move:
  // RecordNumber and the buffers stay, AtBOF (n below 1) or AtEOF (n past
  // the count) is raised, and the outcome's read is 502. (DBFGetRecord reads
  // a record but leaves RecordNumber as it was.)
  const MoveOutcome& DBFGoToRecord(int32_t n);

  // Deletion and write-back.

  // A test of a record's stored bytes (RecordLength of them, flag first),
  // made while the record's lock is held.
  using RecordTest = bool (*)(const DBFTable& table, const uint8_t* record);
  enum class DeleteResult {
    kMarked,     // written with its deletion flag and committed
    kNotPassed,  // the record as the file holds it failed the test; not written
    kFailed,     // not read, not locked, or not written; reported, unless held past the limit
    // The write or its commit failed, and so did putting the stored flag
    // back: the file may hold the mark. Reported.
    kMaybeMarked,
  };
  struct DeleteOutcome {
    DeleteResult result;
    // 0, or why: for kFailed and kMaybeMarked the mark's failure; for
    // kMarked and kNotPassed the failure to give back the record's lock
    // afterwards (reported; what was decided stands). ErrorCode holds it
    // too.
    int16_t code;
    // kFailed because the wait for the record's lock was given up at the
    // wait limit: another station still held the record (kLockWaitGivenUp).
    // No fault of the table: not reported.
    bool held_past_limit = false;
    // kNotPassed because the stored flag byte is kEndOfFileMark: no record
    // to mark, whatever test would answer.
    bool end_of_file_mark = false;
  };
  // Marks the current record deleted and writes it at once, together with
  // any change made through the image. Shared, the record is read again
  // under its lock first, and the mark is made only when test (nullptr:
  // every record) passes those bytes and its flag byte is not
  // kEndOfFileMark. After kMarked the buffers and the
  // image hold the record as written, so the next move writes nothing for
  // it. Where only the flag changes, the flag byte alone is
  // written. When a write or its commit fails after some of it reached the
  // file, the stored flag is written back and committed under the same
  // lock, so that a mark reported as not made is not in the file either:
  // kFailed, or kMaybeMarked when that failed too. (Changes made through the
  // image that a failed write carried may stand in the file in part, as
  // after any failed write.) After kNotPassed, kFailed and kMaybeMarked the
  // buffers hold the record as last read: no later write-back makes or
  // retries the mark.
  DeleteOutcome DeleteRecordIf(RecordTest test);
  // DeleteRecordIf for every record; returns the outcome's code.
  int16_t DeleteRecord();
  // What the change of UpdateRecordUnderLock asks to be written.
  enum class RecordChange {
    kNone,    // nothing: the record stays as the file holds it
    kFlag,    // the deletion flag (the record's first byte) alone
    kRecord,  // the whole record
  };
  // What one UpdateRecordUnderLock came to.
  struct UpdateOutcome {
    // 0, or the first failure: the write-back of the current record before
    // it, 502 for a record outside the table, the lock, the read, the write
    // or its commit, the unlock. ErrorCode holds it too.
    int16_t code = 0;
    // The step of the record's own operation that failed; kNone when code
    // is 0, or for the write-back before it or a record outside the table.
    DBFFile::RecordStep failed_at = DBFFile::RecordStep::kNone;
    // The lock was not taken because its wait was given up at the wait
    // limit: another station still held the record.
    bool held_past_limit = false;
    // The read failed finding the file ending before the record: the header
    // promises records the file does not hold.
    bool read_past_file_end = false;
    // What the change asked for (kNone when it was not called). A write
    // asked for is on disk when code is 0 or only the unlock failed.
    RecordChange change = RecordChange::kNone;
    // The write or its commit failed after some of it reached the file, and
    // the change may stand there: a flag whose stored value could not be
    // put back, or a whole record (of which only the flag is put back).
    bool may_stand = false;
  };
  // The table's one locked-record operation, the way every caller changes a
  // record another station may change too; built on the file's
  // (DBFFile::UpdateRecordUnderLock), whose LockedRecord makes the write.
  // Shared, record n is locked
  // (waiting while another station holds it, up to the services' wait
  // limit); then read into record (RecordLength bytes, the caller's, not one
  // of the table's buffers); then change(record) decides on the bytes as the
  // file holds them now, may change them, and answers a RecordChange; what
  // it asks for is written and committed; the lock is given back, exactly
  // the range taken. Single-user the record is read and written without a
  // lock. change is not called after a failed lock or read. A write that
  // failed after reaching the file puts the stored flag back, committed,
  // under the same lock. When n is the current record, a change made
  // through its image is written back first (a failure there ends the
  // operation), and after the operation succeeded the buffers and the image
  // hold the record as it left it. Shows no report: the caller decides
  // (DBFReportError). One outcome, valid as long as the caller keeps it.
  template <typename Change>
  UpdateOutcome UpdateRecordUnderLock(int32_t n, uint8_t* record, Change&& change) {
    UpdateOutcome outcome;
    if (!PrepareUpdate(n, &outcome)) return outcome;
    const DBFFile::RecordOutcome done = file_object_->UpdateRecordUnderLock(
        n, record, /*read=*/true, [&](LockedRecord& locked) -> int16_t {
          const uint8_t stored_flag = locked.Bytes()[0];
          outcome.change = change(locked.Bytes());
          return WriteUpdate(locked, stored_flag, &outcome);
        });
    outcome.code = done.code;
    outcome.failed_at = done.failed_at;
    FinishUpdate(n, record, &outcome);
    return outcome;
  }

  // Writes the current record back when it was changed through the image;
  // returns 0 when nothing was to be written or it was written, else why
  // not, also left in ErrorCode. Inline up to the test that finds an image
  // still as read: every move makes it first.
  int16_t DBFPutChanges() {
    context_.EnterStep("DBFPutChanges");
    WriteBackIfChanged();
    return error_code_;
  }
  // Rebuilds RecordBuffer from the image (RebuildRecordFromImage), then
  // compares it with SavedRecord (RecordDiffersFromSaved).
  bool DBFRecordChanged();
  void DBFModifykeys();

  // True when the buffers hold the current record as read from the file:
  // false before any read, after a read that failed and in the at-end
  // state. Only such a record is tested, marked or written back.
  bool HoldsCurrentRecord() const {
    return record_number_ != 0 && record_number_ == loaded_record_;
  }

  bool AtBOF() const { return at_bof_; }
  // RecordLength bytes each.
  const HeapBuffer& RecordBuffer() const { return record_buffer_; }
  const HeapBuffer& SavedRecord() const { return saved_record_; }
  // The table file; nullptr before the open made it and after the close.
  const DBFFile* FileObject() const { return file_object_.get(); }
  int32_t RecordNumber() const { return record_number_; }
  int16_t FieldCount() const { return field_count_; }
  // The table file's field list (FieldCount entries); nullptr without a
  // table file.
  const FieldDescriptor* FieldDescriptors() const {
    return file_object_ != nullptr ? file_object_->FieldDescriptors().data() : nullptr;
  }
  const ShortString& IndexNames() const { return index_names_; }
  const ShortText<10>& TableName() const { return table_name_; }
  // The memo file; nullptr for a table without memos.
  const DBTFile* MemoObject() const { return memo_object_.get(); }
  bool AtEOF() const { return at_eof_; }
  bool Shared() const { return shared_; }
  int16_t OrderIndex() const { return order_index_; }
  // ImageSize bytes. Converting on demand, only the flag and the slots
  // ImageSlot has returned for the current record hold it; the others hold
  // whatever an earlier record left there.
  const HeapBuffer& PasRec() const { return pas_rec_; }
  int16_t ImageSize() const { return image_size_; }
  // The context's, as the open found it.
  const ShortString& DefaultDirectory() const { return default_directory_; }
  int16_t ErrorCode() const { return error_code_; }

  // True when the current record lies wholly below 4 GiB, where a 32-bit
  // offset reaches it (false without a table file or a current record).
  bool RecordAddressable() const {
    return file_object_ != nullptr && file_object_->RecordAddressable(record_number_);
  }

  // True when the open failed because the wait for the record count's lock
  // was given up at the wait limit: another station still held the bytes.
  bool OpenCountHeldPastLimit() const {
    return error_code_ == code::kLocked && file_object_ != nullptr &&
           file_object_->Status() != code::kProperlyOpened && file_object_->Locks().WaitGivenUp();
  }

  // The file name the open built (AGENDAS.DBF) and the memo file name.
  const ShortText<79>& FileName() const { return file_name_; }
  const ShortText<79>& MemoFileName() const { return memo_file_name_; }

 protected:
  DBFTable(EngineContext& context, DosServices& dos, Heap& heap)
      : context_(context), dos_(dos), heap_(heap) {}

 private:
  friend class DBFTableTestPeer;

  // The steps of DBFInit after the object exists; each failure returns.
  void Open(std::string_view file_name, std::string_view index_list, uint8_t** record_buffer_out,
            uint8_t** image_out, ImageConversion conversion, int32_t run_records);
  // Open's steps, in their order. Each answers true when done; false with
  // error_code_ set, and the open ends there.
  //
  // Opens the table file (share mode decided first): FileObject.
  bool OpenTableFile();
  // Checks that every field lies inside the record, allocates RecordBuffer
  // and SavedRecord (both or neither) and, shared with run_records above 1,
  // the walk's run buffer.
  bool AllocateRecordBuffers(uint8_t** record_buffer_out, int32_t run_records);
  // Lays out the image's slots, allocates PasRec and decides the on-demand
  // conversion.
  bool AllocateImage(ImageConversion conversion, uint8_t** image_out);
  // Goes to record 1, when there is one. A record 1 that could not be read
  // is that record's failure, not the open's; so are the ends of file and of
  // index.
  void GoToFirstRecord();
  // Opens the memo file when the version byte declares one; its failure
  // wins over an earlier one of GoToFirstRecord.
  void OpenMemoFile();
  // DBFGetRecord's read, noted in move: its own code in read (not an
  // earlier failure of the move, which DBFGetRecord passes on) and whether
  // it found the file's end; a failed reread of the count in count_reread.
  void ReadRecordInto(int32_t n, MoveOutcome* move);
  // The start of DBFGoTop and DBFGoToRecord: both flags cleared, the
  // record left written back (DBFPutChanges), and the move's outcome begun
  // with the write-back's code.
  MoveOutcome& LeaveRecord();
  // Shared, for a record n past the count known now: takes the count from
  // the header again under its lock, as another station may have appended.
  // 0, or the first failure of the lock, the read and the unlock (the
  // count then stays as it was).
  int16_t RereadCountFor(int32_t n);
  // UpdateRecordUnderLock's steps before the record's own operation: the
  // write-back of the current record when it is n, the count read again,
  // the range test. False, with the outcome's code, when it ends there.
  bool PrepareUpdate(int32_t n, UpdateOutcome* outcome);
  // Writes through record what the change asked for (its bytes as
  // changed, stored_flag its flag as read); puts the stored flag back when a
  // failed write reached the file. The write's code.
  int16_t WriteUpdate(LockedRecord& record, uint8_t stored_flag, UpdateOutcome* outcome);
  // After the record's own operation: the wait limit's part in a failed
  // lock, the buffers of a current record n, ErrorCode.
  void FinishUpdate(int32_t n, const uint8_t* record, UpdateOutcome* outcome);
  // Gives back RecordBuffer, SavedRecord and PasRec, and forgets what they
  // held: the record read, the shadow, the on-demand mode that needs them.
  void ReleaseBuffers();
  // Gives back every lock of the table file and the memo file, share slots
  // too; the handles stay open.
  void ReleaseLocks();
  // Builds file_name_, memo_file_name_ and TableName from a caller's name.
  void BuildFileNames(std::string_view file_name);
  // Rebuilds RecordBuffer from the image, keeping the bytes of SavedRecord
  // for every field (and the flag) whose slot still holds what those bytes
  // give. Answers as ApplyImageChanges; an image still as read leaves
  // RecordBuffer untouched.
  bool MergeImageIntoRecord();
  // Lays the changes made through the image (the flag and every field whose
  // slot no longer holds what SavedRecord gives) over the bytes RecordBuffer
  // holds; every other byte stays as it is there. False when the image is
  // known to be still as read, so that nothing was laid over.
  bool ApplyImageChanges();
  // True when the image is known to be still as read: the flag and every
  // slot (on demand: every slot converted for this record) as the shadow
  // holds them.
  bool ImageAsRead() const {
    // Nearly every record read on demand: no slot converted, only the flag
    // to compare.
    if (on_demand_ && shadow_valid_ && converted_ == 0) return pas_rec_[0] == shadow_[0];
    return ImageAsReadBySlots();
  }
  // ImageAsRead's comparison, slot by slot.
  bool ImageAsReadBySlots() const;
  // The laying over of ApplyImageChanges, whatever ImageAsRead says.
  void LayImageChanges();
  // Lays the slot of field (at at_image in the image) over RecordBuffer when
  // it no longer holds what the field's bytes in SavedRecord give.
  void ApplySlot(int16_t field, uint32_t at_image);
  // Where field's slot starts in the image.
  uint32_t SlotOffset(int16_t field) const;
  // True when RecordBuffer, SavedRecord and PasRec exist.
  bool HoldsBuffers() const {
    return !record_buffer_.empty() && !saved_record_.empty() && !pas_rec_.empty();
  }
  // DBFPutChanges without entering its name unless it writes: a move's
  // read enters a name of its own before anything else can report.
  [[gnu::always_inline]] void WriteBackIfChanged() {
    error_code_ = 0;
    // Converting on demand, the buffers are there.
    assert(!on_demand_ || HoldsBuffers());
    if (!on_demand_ && !HoldsBuffers()) return;
    if (ImageAsRead()) return;
    WriteBackChanges();
  }
  // DBFPutChanges past its first test; enters its name.
  void WriteBackChanges();
  // The first step of the change test: rebuilds RecordBuffer from the image
  // over SavedRecord (MergeImageIntoRecord). False when the image is known
  // to be still as read: nothing is to be written.
  bool RebuildRecordFromImage();
  // The second step: true when the buffers hold the current record as read
  // and RecordBuffer differs from SavedRecord.
  bool RecordDiffersFromSaved() const;
  // DeleteRecordIf's write through record, with its lock held and RecordBuffer
  // holding the record as the file holds it (flag stored_flag): the mark
  // with any change made through the image, and the stored flag put back
  // when the write failed after reaching the file. Returns the mark's code;
  // *may_stand is set when the putting back failed too.
  int16_t WriteMark(LockedRecord& record, uint8_t stored_flag, bool* may_stand);
  // After SavedRecord took a new record (a read, the at-end state, a mark):
  // the image follows it, whole or (on demand) its flag only, and the shadow
  // with it.
  [[gnu::always_inline]] void ImageFromSaved() {
    // On demand only the flag, at every read: inline. On demand means the
    // buffers exist.
    assert(!on_demand_ || HoldsBuffers());
    if (on_demand_) {
      converted_ = 0;
      pas_rec_[0] = FlagToImage(saved_record_[0]);
      shadow_[0] = pas_rec_[0];
      shadow_valid_ = true;
      return;
    }
    ImageFromSavedWhole();
  }
  // ImageFromSaved for every other case: every slot, or (without the
  // buffers) nothing.
  void ImageFromSavedWhole();

  EngineContext& context_;
  DosServices& dos_;
  Heap& heap_;
  // What the last move answered. Kept here, not handed back by value: the
  // walk reads a few of its fields once for every record, and a copy
  // returned through registers costs it more than the reads do.
  MoveOutcome last_move_;
  bool at_bof_ = false;
  HeapBuffer record_buffer_;
  HeapBuffer saved_record_;
  std::unique_ptr<DBFFile> file_object_;
  int32_t record_number_ = 0;
  int16_t field_count_ = 0;
  ShortString index_names_;
  ShortText<10> table_name_;
  std::unique_ptr<DBTFile> memo_object_;
  bool at_eof_ = false;
  bool shared_ = true;
  int16_t order_index_ = 0;
  HeapBuffer pas_rec_;
  int16_t image_size_ = 0;
  ShortString default_directory_;
  int16_t error_code_ = 0;
  ShortText<79> file_name_;
  ShortText<79> memo_file_name_;
  uint32_t record_length_ = 0;  // the table file's record length, once the open took it
  bool charged_ = false;        // kSize is charged to heap_
  // The record the three buffers hold as read from the file; 0 when they
  // hold none (no read yet, a failed read, the at-end state). Only this
  // record may be written from them.
  int32_t loaded_record_ = 0;
  int16_t load_error_ = 0;  // the failure of the last read, 0 after a good one
  // PasRec as converted from SavedRecord (its first ImageSize bytes), so
  // that the change test converts only the slots that differ from it. Part
  // of the object, not of the engine's heap: no check or request of the open
  // changes. An image larger than this has no shadow, and the change test
  // converts every field.
  // Converting on demand, only the flag and the slots converted for this
  // record are held.
  static constexpr uint32_t kShadowCapacity = 512;
  bool shadow_valid_ = false;  // shadow_ holds the conversion of SavedRecord
  uint8_t shadow_[kShadowCapacity];
  // True only while the table file, RecordBuffer, SavedRecord and PasRec
  // exist (set once the open has them, cleared by DBFDone before any goes).
  bool on_demand_ = false;
  // On demand: bit i is set when slot i (and its shadow) holds the current
  // record.
  uint64_t converted_ = 0;
  // Where the slots of the first kOnDemandFieldLimit fields start in the
  // image, and (for a table of at most that many fields) where the image
  // ends: slot i takes slot_at_[i + 1] - slot_at_[i] bytes.
  uint16_t slot_at_[kOnDemandFieldLimit + 1] = {};
};

}  // namespace agenda

#endif  // AGENDA_TABLE_DBF_TABLE_H_
