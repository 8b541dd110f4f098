#ifndef AGENDA_FILE_TABLE_FILE_H_
#define AGENDA_FILE_TABLE_FILE_H_

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors/error_codes.h"
#include "file/file_open.h"
#include "file/locking.h"
#include "file/record_run.h"
#include "platform/dos_file.h"
#include "platform/dos_services.h"
#include "platform/heap.h"
#include "platform/heap_array.h"
#include "util/short_text.h"

namespace agenda {

// One entry of a table's field list.
struct FieldDescriptor {
  ShortText<10> Name;  // as stored, up to the first zero byte
  char Type = 0;       // the type letter; any letter is kept
  uint8_t Width = 0;
  uint8_t Decimals = 0;   // 0 for every type but "N"
  uint16_t Position = 0;  // first byte in the record; 1 for the first field
};

class DBFFile;

// The record DBFFile::UpdateRecordUnderLock holds locked while the caller's
// change runs, and the only way to write a record or its deletion flag: no
// other public call writes one, so every record write of every program on
// the engine is made under that record's lock (shared; single-user nothing
// is locked and no other station writes). Made only by
// UpdateRecordUnderLock, and valid only during the change it is handed to.
class LockedRecord {
 public:
  LockedRecord(const LockedRecord&) = delete;
  LockedRecord& operator=(const LockedRecord&) = delete;

  // The record's number.
  int32_t Number() const { return n_; }
  // The caller's buffer given to UpdateRecordUnderLock (RecordLength
  // bytes): after a read, the record as the file holds it under the lock.
  uint8_t* Bytes() const { return bytes_; }

  // Writes source (RecordLength bytes) as the record, 1..NrRecs + 1, and
  // commits the file before returning. 502 outside that range, nothing
  // written; 101 for a short write; 506 when not open; 540, nothing
  // written, when the record's lock is no longer held (a commit that had to
  // open the file again could not take it back). NrRecs never changes.
  int16_t Write(const uint8_t* source);
  // Writes flag as the record's deletion flag, 1..NrRecs, that one byte
  // alone, and commits the file before returning: the mark of a record whose
  // other bytes stay as the file holds them. A write of one byte can neither
  // fall short partway nor tear a field. A block holding the record takes
  // the flag once it reached the file. 502 outside that range, nothing
  // written; 101 when the byte was not written; 506 when not open; 540 as
  // for Write; else the commit's code.
  int16_t WriteFlag(uint8_t flag);
  // True when the last Write or WriteFlag put at least one byte into the
  // file, whatever it answered: after a failed one (a short write, a failed
  // commit) the file may show those bytes to every reader, committed or not.
  bool WriteReachedFile() const;

 private:
  friend class DBFFile;
  LockedRecord(DBFFile& file, int32_t n, uint8_t* bytes) : file_(file), n_(n), bytes_(bytes) {}

  DBFFile& file_;   // the file whose record lock is held
  int32_t n_;       // the record held
  uint8_t* bytes_;  // the caller's buffer
};

// The table file: one open .DBF file. Reads and keeps its 32-byte header and
// its field list, and reads and writes whole records by number through a
// one-record block. Every write is on disk before it returns; in shared mode
// every read goes to the file.
//
// Borrows dos and heap, which must outlive it. Owns its field list and
// block, both taken from heap. How its handle ends: "Closing" in
// table/dbf_table.h.
//
// Failures come in two shapes: every call answers a 16-bit code (the file
// operations leave it in ErrorCode too), and the locked-record operation
// answers a RecordOutcome. ReadFoundFileEnd and Locks().WaitGivenUp() say
// more about a failure already answered; neither is one of its own.
class DBFFile {
 public:
  // The size the heap is charged for the object.
  static constexpr uint32_t kSize = 1388;
  static constexpr uint32_t kHeaderSize = 32;
  static constexpr uint32_t kDescriptorAreaSize = 8224;  // room for 257 descriptors

  // Opens file_name (first 79 characters) in mode (shared: share test and
  // share slot, header read under the NrRecs lock) with DOS open mode
  // dos_open_mode, which every commit uses too. Charges kSize to heap; the
  // caller has checked that it is free. Always returns the object; the
  // outcome is in ErrorCode.
  static std::unique_ptr<DBFFile> DBFFileOpen(DosServices& dos, Heap& heap,
                                              std::string_view file_name, OpenMode mode,
                                              uint8_t dos_open_mode);

  // Closes *file (header written back when a record was written) and
  // releases it; returns the outcome (506 when it was not open; a
  // handle of an open that failed is closed all the same, without a write,
  // so that no lock and no descriptor outlives the object).
  static int16_t DBFFileClose(std::unique_ptr<DBFFile>& file);

  // Closes *file's handle, whatever its Status, without writing the header,
  // and releases it; every lock goes with the handle. Returns the close's
  // outcome (0 when no handle was open).
  static int16_t DBFFileRelease(std::unique_ptr<DBFFile>& file);

  // Closes a handle still open, without writing the header and ignoring
  // the outcome (every lock and the share slot go with it), then gives the
  // lists and the charge back. See "Closing" in table/dbf_table.h.
  ~DBFFile();
  DBFFile(const DBFFile&) = delete;
  DBFFile& operator=(const DBFFile&) = delete;

  // Reads record n into destination (RecordLength bytes); *deleted receives
  // 0 for a blank flag, 1 for "*", -1 otherwise. 502 (destination zeroed)
  // outside 1..NrRecs; 100 for a record the file does not hold (destination
  // unchanged); 506 when not open.
  int16_t ReadRecord(int32_t n, uint8_t* destination, int16_t* deleted);

  // In shared mode, with LockingActive: record n read under its own lock,
  // as LockRecordRange(n, 1, kLockWait), ReadRecord and
  // LockRecordRange(n, 1, kUnlock) read it, with the first failure of the
  // three answered (a read whose unlock failed is no good either; its range
  // is given back before the next lock). A record in 1..NrRecs of an open
  // table with no record lock held takes one platform call and goes straight
  // into destination, the block standing at n and holding nothing (shared,
  // the block never serves a read); on a failed read destination holds
  // whatever arrived. Any other case makes the three calls. The answer is
  // also left in ErrorCode, on every branch.
  int16_t ReadRecordUnderLock(int32_t n, uint8_t* destination);

  // Sets up run reads (record_run.h) of up to wanted records for a walk in
  // file order: ReadRecordInRun then serves the records before the lock map
  // and up to the count known now from runs. 514 when the heap cannot give
  // the run's buffer; 0 otherwise, also where runs do not apply (single
  // user, a failed open, a table of fewer than two records).
  int16_t StartRunReads(int32_t wanted);

  // ReadRecordUnderLock for a walk: record n served from the run that holds
  // it, or from a new run read from n on (one non-waiting lock, one read,
  // one unlock; split on a refusal). A record the runs cannot serve (the
  // record a station holds, the records of a run that failed, one past the
  // runs' last or read while a record lock is held) is read by
  // ReadRecordUnderLock, and answers as it does. Without runs it is
  // ReadRecordUnderLock.
  int16_t ReadRecordInRun(int32_t n, uint8_t* destination);

  // True when the last read from the file found not one byte of the record
  // it began at: the file ends before that record, and before every one
  // after it.
  bool ReadFoundFileEnd() const { return read_found_end_; }

  // The steps of UpdateRecordUnderLock, for telling which one failed.
  enum class RecordStep { kNone, kLock, kRead, kChange, kUnlock };
  // What a locked-record operation came to: the first failure of its steps
  // (0 when all went well) and the step it came from (kNone when none
  // failed).
  struct RecordOutcome {
    int16_t code = 0;
    RecordStep failed_at = RecordStep::kNone;
  };

  // The one locked-record operation, and the only way to write a record:
  // every change of a record goes through it. Shared, record n is locked
  // (waiting while another station holds it, tried once first so that a
  // wait is known: after one, no record is served from a run read before
  // it); when read is set, the record
  // is read into record (RecordLength bytes, the caller's); then change is
  // called with the LockedRecord (Bytes() is record): it decides, may change
  // the bytes and write them (LockedRecord::Write, WriteFlag), and answers 0
  // or its failure; the lock is then given back, exactly the range locked. In
  // single-user mode nothing is locked. The answer is the first failure of
  // the four steps, with its step; change is
  // not called after a failed lock or read, and nothing is unlocked after a
  // failed lock.
  template <typename Change>
  RecordOutcome UpdateRecordUnderLock(int32_t n, uint8_t* record, bool read, Change&& change) {
    const bool locking = LockingActive();
    RecordStep step = RecordStep::kNone;
    int16_t failure = code::kOk;
    if (locking) {
      failure = LockRecordForChange(n);
      if (failure != code::kOk) step = RecordStep::kLock;
    }
    if (failure == code::kOk && read) {
      int16_t deleted = 0;
      failure = ReadRecord(n, record, &deleted);
      if (failure != code::kOk) step = RecordStep::kRead;
    }
    if (failure == code::kOk) {
      // A write decided here is made under the record's own lock.
      assert(!locking || locks_.LockedRecord() == n);
      LockedRecord locked(*this, n, record);
      failure = change(locked);
      if (failure != code::kOk) step = RecordStep::kChange;
    }
    if (locking && step != RecordStep::kLock) {
      const int16_t unlock = LockRecordRange(n, 1, kUnlock);
      if (failure == code::kOk && unlock != code::kOk) {
        failure = unlock;
        step = RecordStep::kUnlock;
      }
    }
    return {failure, step};
  }

  // Reads the header again and takes NrRecs from it. 508 for a count of
  // 80000000h or more, as at the open; after any failure the header and
  // NrRecs stay as they were.
  int16_t RereadHeader();

  // The NrRecs bytes and record range locks (lock types of locking.h), as
  // FileLocks answers them; a record range is also refused with 502 when it
  // reaches past 4 GiB or over the lock map. -1 in single-user mode. Neither
  // stores its answer in ErrorCode.
  int16_t LockNrRecs(uint16_t lock_type);
  int16_t LockRecordRange(int32_t first, int32_t count, uint16_t lock_type);

  // What the file holds of the lock map; the owner of every lock it takes.
  const FileLocks& Locks() const { return locks_; }
  // Gives back every lock the file holds, its share slot too; the handle
  // stays open. A failed open step calls it before anything reports.
  void ReleaseLocks() { locks_.ReleaseAll(); }
  // Tries again at once the unlocks that failed (FileLocks), as the next
  // lock would: before a failure is reported, so that no station waits on a
  // range of ours while the report is up.
  void RetryFailedUnlocks() { locks_.ReleaseStaleRanges(); }

  uint8_t Version() const { return header_[0]; }
  // The header and record lengths the open accepted (0 before it did). A
  // later RereadHeader does not change them: the block and the table's
  // buffers are sized by them.
  uint16_t HeaderLength() const;
  uint16_t RecordLength() const;
  // The file offset of record n (1-based), in 64 bits so that it cannot wrap;
  // UINT64_MAX for n below 1.
  uint64_t RecordOffset(int32_t n) const;
  // The 32-bit DOS byte range of count records from first. False when first
  // is below 1, count is negative, or the range reaches past 4 GiB - 1, so a
  // range never wraps onto other bytes of the file.
  bool RecordRange(int32_t first, int32_t count, uint32_t* offset, uint32_t* length) const;
  // True when record n (1-based) lies wholly below 4 GiB, where a 32-bit
  // offset reaches it; false for n below 1. Every record after one that does
  // not lies further on.
  bool RecordAddressable(int32_t n) const {
    uint32_t offset = 0;
    uint32_t length = 0;
    return RecordRange(n, 1, &offset, &length);
  }
  bool LockingActive() const { return ::agenda::LockingActive(share_mode_); }
  // True when length bytes from offset overlap the share slots or the
  // share-test byte.
  static bool CoversLockMap(uint32_t offset, uint32_t length);

  // The size the heap is charged for each entry of the field list.
  static constexpr uint32_t kFieldDescriptorSize = 16;
  // Most entries a field list holds.
  static constexpr int16_t kMaxFields = 256;
  // The free memory the block needs beyond its own size.
  static constexpr uint32_t kBlockMargin = 256;

  // The field list's length, 0 before the open read it.
  int16_t FieldCount() const { return static_cast<int16_t>(field_descriptors_.size()); }
  // True while the file's handle is open (the handle itself never leaves
  // the file layer: every lock and the close are the file's own).
  bool IsOpen() const { return file_.IsOpen(); }
  // The name the file was opened by, which every reopen goes by.
  const std::string& FileName() const { return file_.Name(); }
  // The identity of the file the handle has open into *identity, so that a
  // caller can tell whether a name still leads to it. False where the file
  // is not open or the services cannot tell.
  bool OpenFileIdentity(FileIdentity* identity) const {
    return file_.IsOpen() && dos_.HandleIdentity(file_.Handle(), identity) == 0;
  }
  // The field list (FieldCount entries).
  const HeapArray<FieldDescriptor>& FieldDescriptors() const { return field_descriptors_; }
  const uint8_t* Header() const { return header_; }
  // 505 while properly open.
  int16_t Status() const { return status_; }
  ::agenda::ShareMode ShareMode() const { return share_mode_; }
  int32_t NrRecs() const { return nr_recs_; }
  int16_t ErrorCode() const { return error_code_; }

 private:
  friend class DBFFileTestPeer;
  friend class LockedRecord;

  // The block: room for one record, RecordLength bytes; it holds record
  // BlockFirst when BlockHeld is 1, nothing when it is 0.
  const HeapBuffer& BlockBuffer() const { return block_buffer_; }
  int32_t BlockFirst() const { return block_first_; }
  int32_t BlockHeld() const { return block_held_; }
  // True when a record was written since the open: the close writes the
  // header back.
  bool HeaderDirty() const { return header_dirty_; }

  DBFFile(DosServices& dos, Heap& heap)
      : dos_(dos), heap_(heap), charged_(heap.Charge(kSize)), locks_(dos, file_) {}

  // The steps of the open after the handle and the share slot: the header
  // under the NrRecs lock, the field list and the block. The first failure's
  // code.
  int16_t OpenSteps();
  int16_t ReadFieldDescriptors();
  // Reads the descriptor area into work (kMaxFields entries), counting them
  // in *count; its buffer is given back before this returns.
  int16_t ReadDescriptorArea(FieldDescriptor* work, int16_t* count);
  // Allocates the block and, when the table holds records, reads record 1
  // into it; the block is given back when that read fails.
  int16_t SetupBlock();
  // Reads record n into the block.
  int16_t FillBlock(int32_t n);
  // The raw writes behind LockedRecord, which alone may call them: the
  // caller holds record n's lock (shared). As LockedRecord::Write and
  // WriteFlag answer.
  int16_t WriteRecord(int32_t n, const uint8_t* source);
  int16_t WriteFlag(int32_t n, uint8_t flag);
  // True when record n may be written: single-user, or its lock is held
  // (FileLocks::HoldsRecordBytes). A commit that had to open the file again
  // may have lost it after the locked-record operation took it.
  bool HoldsLockFor(int32_t n) const;
  // The answer of a LockedRecord write whose lock is no longer held: 540,
  // nothing written.
  int16_t RefuseUnlockedWrite();
  // The write of WriteRecord and WriteFlag: count bytes at offset, then the
  // commit; notes whether any byte reached the file, and that the header is
  // to be written back after one that went well.
  int16_t WriteAndCommit(uint32_t offset, const uint8_t* bytes, uint32_t count);
  // LockRecordRange, with notice passed to FileLocks::LockRecords.
  int16_t LockRecords(int32_t first, int32_t count, uint16_t lock_type,
                      FileLocks::WaitNotice notice);
  // The lock of UpdateRecordUnderLock: LockRecordRange(n, 1, kLockWait),
  // tried once first (FileLocks::WaitNotice::kNoted), so that after a wait
  // the run's buffer serves no record read before it.
  int16_t LockRecordForChange(int32_t n);
  // ReadRecord's positioning of the block at n, without copying anywhere.
  int16_t PositionBlock(int32_t n);
  // Every write goes through to the file at once, so only a single-user
  // table, which no other station changes, may serve a read from the block.
  bool BlockMayServe() const { return share_mode_ == ::agenda::ShareMode::kSingleUser; }
  DosServices& dos_;
  Heap& heap_;
  bool charged_;
  HeapBuffer block_buffer_;
  int32_t block_first_ = 0;
  int32_t block_held_ = 0;
  bool header_dirty_ = false;
  DosFile file_;
  HeapArray<FieldDescriptor> field_descriptors_;
  uint8_t header_[kHeaderSize] = {};
  int16_t status_ = 0;
  ::agenda::ShareMode share_mode_ = ::agenda::ShareMode::kSingleUser;
  int32_t nr_recs_ = 0;
  int16_t error_code_ = 0;
  uint16_t header_length_ = 0;
  uint16_t record_length_ = 0;
  uint8_t dos_open_mode_ = 0;  // the open's, for every commit
  bool read_found_end_ = false;
  bool write_reached_file_ = false;  // the last write put a byte into the file
  // Shared, the records from 1 whose bytes lie wholly before the lock
  // map's; 0 in single-user mode and after an open that failed. (The object
  // goes at its close.)
  int32_t records_before_lock_map_ = 0;
  // The walk's runs, when StartRunReads set them up.
  RecordRun run_;
  // Every lock the file holds, its share slot among them.
  FileLocks locks_;
};

}  // namespace agenda

#endif  // AGENDA_FILE_TABLE_FILE_H_
