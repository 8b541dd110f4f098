#ifndef AGENDA_FILE_MEMO_FILE_H_
#define AGENDA_FILE_MEMO_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "file/file_open.h"
#include "file/locking.h"
#include "platform/dos_file.h"
#include "platform/dos_services.h"
#include "platform/heap.h"

namespace agenda {

// The memo file (.DBT) beside a table with memo fields. This system opens,
// locks, refreshes and closes it; memo texts are never read or written.
// Borrows dos and heap, which must outlive it. How its handle ends:
// "Closing" in table/dbf_table.h. Every call answers a 16-bit code; DBTInit
// and DBTRefresh leave it in ErrorCode too.
class DBTFile {
 public:
  // The size the heap is charged for the object.
  static constexpr uint32_t kSize = 274;
  static constexpr uint32_t kBlockSize = 512;

  // The memo variant the table declares (version byte 83h or 8Bh). The two
  // differ only in memo-content operations that this system does not have,
  // so the object keeps no trace of it.
  enum class Variant { kDBase3, kDBase4 };

  // Opens name (first 79 characters) in mode (shared: share test and share
  // slot) with DOS open mode dos_open_mode and reads NextFreeBlock: a file
  // shorter than one block opens, one shorter than 4 bytes gives 516. A
  // failed step gives back the share slot before it returns. Charges
  // kSize to heap; the caller has checked that it is free. Always returns the
  // object; the outcome is in ErrorCode.
  static std::unique_ptr<DBTFile> DBTInit(DosServices& dos, Heap& heap, std::string_view name,
                                          OpenMode mode, uint8_t dos_open_mode, Variant variant);

  // Closes the file and releases *memo; returns the close's result (103
  // when no file was open).
  static int16_t DBTDone(std::unique_ptr<DBTFile>& memo);

  // Closes a handle still open, ignoring the outcome (the share slot and
  // the memo range go with it), then gives the charge back. See "Closing" in
  // table/dbf_table.h.
  ~DBTFile();
  DBTFile(const DBTFile&) = delete;
  DBTFile& operator=(const DBTFile&) = delete;

  // Locks (0 waiting, 1 once) or unlocks (2) bytes 0 to 7FFEFFFFh, as
  // FileLocks::LockMemo answers. -1 when not opened shared; 541 for a second
  // lock, 545 for an unlock without one; a failed unlock is given back before
  // the next lock.
  int16_t DBTLock(uint16_t lock_type);

  // Reads NextFreeBlock again; also left in ErrorCode.
  int16_t DBTRefresh();

  // What the file holds of the lock map; the owner of every lock it takes.
  const FileLocks& Locks() const { return locks_; }
  // Gives back every lock the file holds, its share slot too; the handle
  // stays open.
  void ReleaseLocks() { locks_.ReleaseAll(); }
  // Tries again at once the unlocks that failed, as the next lock would.
  void RetryFailedUnlocks() { locks_.ReleaseStaleRanges(); }

  int32_t NextFreeBlock() const { return next_free_block_; }
  // 505 while properly open, 519 before, 0 after DBTDone.
  int16_t Status() const { return status_; }
  // True while the file's handle is open (the handle never leaves the file
  // layer).
  bool IsOpen() const { return file_.IsOpen(); }
  // The name the file was opened by.
  const std::string& FileName() const { return file_.Name(); }
  // Set by a good open.
  ::agenda::ShareMode ShareMode() const { return share_mode_; }
  int16_t ErrorCode() const { return error_code_; }

 private:
  DBTFile(DosServices& dos, Heap& heap)
      : dos_(dos), heap_(heap), charged_(heap.Charge(kSize)), locks_(dos, file_) {}

  // Reads up to one block from the handle's position and takes
  // NextFreeBlock from it; 516 when fewer than its 4 bytes come back.
  int16_t ReadNextFreeBlock();

  DosServices& dos_;
  Heap& heap_;
  bool charged_;
  int32_t next_free_block_ = 0;
  int16_t status_ = 519;
  DosFile file_;
  ::agenda::ShareMode share_mode_ = ::agenda::ShareMode::kNotOpen;
  int16_t error_code_ = 0;
  // Every lock the file holds: its share slot and the memo range.
  FileLocks locks_;
};

}  // namespace agenda

#endif  // AGENDA_FILE_MEMO_FILE_H_
