#include "file/memo_file.h"

#include <cstring>
#include <string>

#include "errors/error_codes.h"
#include "platform/heap_array.h"
#include "platform/runtime_error.h"
#include "util/text.h"

namespace agenda {
namespace {

// Where the run-time error stop after a failed close in the open says it was.
constexpr CodeLocation kShareTestCloseLocation = {0x0004, 0x0113};
// A memo file shorter than this holds no next-free-block number: 516.
constexpr uint32_t kNextFreeBlockBytes = 4;

int16_t Code(DosCode answer) { return static_cast<int16_t>(answer); }

}  // namespace

std::unique_ptr<DBTFile> DBTFile::DBTInit(DosServices& dos, Heap& heap, std::string_view name,
                                          OpenMode mode, uint8_t dos_open_mode,
                                          Variant /*variant*/) {
  std::unique_ptr<DBTFile> memo(new DBTFile(dos, heap));
  DBTFile& m = *memo;
  m.error_code_ =
      OpenEngineFile(dos, name, mode, dos_open_mode, kShareTestCloseLocation, &m.file_, &m.locks_);
  if (m.error_code_ != 0) return memo;

  // The handle was just opened, so the read starts at the header.
  m.error_code_ = m.ReadNextFreeBlock();
  if (m.error_code_ != 0) {
    // The file stays open and Status stays 519, but no station waits on its
    // share slot while the failure is reported.
    m.locks_.ReleaseAll();
    return memo;
  }
  m.status_ = code::kProperlyOpened;
  m.share_mode_ = ShareModeOf(mode);
  return memo;
}

int16_t DBTFile::ReadNextFreeBlock() {
  if (heap_.MaxAvail() < kBlockSize) return code::kMemoryAllocation;
  HeapBuffer block = HeapBuffer::Allocate(heap_, kBlockSize);
  if (block.empty()) return code::kMemoryAllocation;
  uint32_t got = 0;
  int16_t result = Code(dos_.Read(file_.Handle(), block.data(), kBlockSize, &got));
  if (result != 0) return result;
  // A header shorter than a block is no error; one without even the next
  // free block number is no memo header, and no number is made up for it.
  if (got < kNextFreeBlockBytes) return code::kNotDbtFormat;
  next_free_block_ = BytesToLong(block.data());
  return code::kOk;
}

int16_t DBTFile::DBTDone(std::unique_ptr<DBTFile>& memo) {
  if (memo == nullptr) return code::kFileNotOpen;
  DBTFile& m = *memo;
  // Not open: the open call failed, or the failed share test closed the
  // file.
  int16_t err = code::kFileNotOpen;
  if (m.file_.IsOpen()) {
    err = Code(m.file_.Close(m.dos_));
    m.locks_.HandleClosed();
  }
  m.status_ = 0;
  memo.reset();
  return err;
}

DBTFile::~DBTFile() {
  // A caller who forgot DBTDone still gives back the handle, and with it
  // the share slot and the memo range; the close's outcome goes unheard.
  if (file_.IsOpen()) {
    file_.Close(dos_);
    locks_.HandleClosed();
  }
  if (charged_) heap_.Uncharge(kSize);
}

int16_t DBTFile::DBTLock(uint16_t lock_type) {
  if (!LockingActive(share_mode_)) return code::kOperationFailed;
  return locks_.LockMemo(lock_type);
}

int16_t DBTFile::DBTRefresh() {
  // The file stays open, so a memo lock this object holds stays in force.
  error_code_ = Code(dos_.Seek(file_.Handle(), 0));
  if (error_code_ != 0) return error_code_;
  error_code_ = ReadNextFreeBlock();
  return error_code_;
}

}  // namespace agenda
