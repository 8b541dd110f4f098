#include "file/memo_file.h"

#include <cstring>
#include <string>

#include "errors/error_codes.h"
#include "file/file_open_mode.h"
#include "file/heap_block.h"
#include "platform/runtime_error.h"
#include "util/text.h"

namespace agenda {
namespace {

// Only this many characters of a file name name the file, as DOS keeps them.
constexpr size_t kNameLimit = 79;
// Where the run-time error stop after a failed close in the open says it was.
constexpr CodeLocation kShareTestCloseLocation = {0x0004, 0x0113};
// A memo file shorter than this holds no next-free-block number: 516.
constexpr uint32_t kNextFreeBlockBytes = 4;

int16_t Code(DosCode answer) { return static_cast<int16_t>(answer); }

}  // namespace

std::unique_ptr<DBTFile> DBTFile::DBTInit(DosServices& dos, Heap& heap, std::string_view name,
                                          uint16_t mode, Variant /*variant*/) {
  std::unique_ptr<DBTFile> memo(new DBTFile(dos, heap));
  DBTFile& m = *memo;
  const bool shared = mode == 1 || mode == 2;
  m.File.name = std::string(name.substr(0, kNameLimit));

  if (shared) {
    uint16_t attributes = 0;
    if (dos.GetAttributes(m.File.name, &attributes) != 0) attributes = 0;
    dos.SetAttributes(m.File.name, static_cast<uint16_t>(attributes | kAttributeShareable));
  }

  DosHandle handle = kInvalidHandle;
  m.ErrorCode = Code(dos.Open(m.File.name, FileOpenMode(), &handle));
  if (m.ErrorCode != 0) return memo;
  m.File.handle = handle;

  if (shared && !ShareTest(dos, m.File, &m.LockRecord)) {
    m.ErrorCode = code::kLocked;
    CloseAfterFailedShareTest(dos, &m.File, kShareTestCloseLocation);
    return memo;
  }

  // The handle was just opened, so the read starts at the header.
  m.ErrorCode = m.ReadNextFreeBlock();
  if (m.ErrorCode != 0) return memo;  // the file stays open; Status stays 519
  m.Status = code::kProperlyOpened;
  m.ShareMode = mode == 2 ? 64 : mode == 1 ? 32 : 1;
  m.LockFlags = 0;
  return memo;
}

int16_t DBTFile::ReadNextFreeBlock() {
  if (heap_.MaxAvail() < kBlockSize) return code::kMemoryAllocation;
  HeapBlock block(heap_, kBlockSize);
  if (block.data() == nullptr) return code::kMemoryAllocation;
  uint32_t got = 0;
  int16_t result = Code(dos_.Read(File.handle, block.data(), kBlockSize, &got));
  if (result != 0) return result;
  // A header shorter than a block is no error; one without even the next
  // free block number is no memo header, and no number is made up for it.
  if (got < kNextFreeBlockBytes) return code::kNotDbtFormat;
  NextFreeBlock = BytesToLong(block.data());
  return code::kOk;
}

void DBTFile::DBTDone(std::unique_ptr<DBTFile>& memo, int16_t* err) {
  if (memo == nullptr) {
    *err = code::kFileNotOpen;
    return;
  }
  DBTFile& m = *memo;
  if (m.File.IsOpen()) {
    *err = Code(m.dos_.Close(m.File.handle));
    m.File.handle = kInvalidHandle;  // a close is never tried twice
  } else {
    // The open call failed, or the failed share test closed the file.
    *err = code::kFileNotOpen;
  }
  m.Status = 0;
  memo.reset();
}

DBTFile::~DBTFile() {
  if (charged_) heap_.Uncharge(kSize);
}

int16_t DBTFile::DBTLock(uint16_t lock_type) {
  if ((ShareMode & 0x60) == 0) return code::kOperationFailed;
  if (lock_type != kUnlock && (LockFlags & 1) != 0) return code::kLockedBySelf;
  if (lock_type == kUnlock && (LockFlags & 1) == 0) return code::kNeverLockedBySelf;
  // Cleared before the unlock is tried; it stays clear if the unlock fails.
  if (lock_type == kUnlock) LockFlags = static_cast<uint8_t>(LockFlags & ~1);
  // Every byte below the share-slot bytes.
  int16_t result = LockRange(dos_, File, lock_type, 0, kMemoLockLength);
  if (result != 0) return result;
  if (lock_type == kUnlock) {
    LockFlags = static_cast<uint8_t>(LockFlags & ~1);
  } else {
    LockFlags = static_cast<uint8_t>(LockFlags | 1);
  }
  return code::kOk;
}

int16_t DBTFile::DBTRefresh() {
  // The file stays open, so a memo lock this object holds stays in force.
  ErrorCode = Code(dos_.Seek(File.handle, 0));
  if (ErrorCode != 0) return ErrorCode;
  ErrorCode = ReadNextFreeBlock();
  return ErrorCode;
}

}  // namespace agenda
