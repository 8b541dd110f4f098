/*
 * Turns logged DOS calls into short text and answers questions about them for tests. Add stores
 * one record per call while logging is on; Of and the counting methods scan those records from
 * first to last, and both Summary forms join the text that ToString builds for each. ToString
 * takes its word from DosCallKindName and decides by kind which of the shared number fields to
 * print, since offset, length and done mean different things from one kind to the next.
 */
#include "tests/doubles/dos_call_log.h"

#include <cstdio>

namespace agenda {
namespace {

// The kinds printed as offset+length. Seek is left out because it has an offset but no length, so
// ToString prints it on its own.
bool HasRange(DosCallKind kind) {
  switch (kind) {
    case DosCallKind::kRead:
    case DosCallKind::kWrite:
    case DosCallKind::kLock:
    case DosCallKind::kUnlock:
    case DosCallKind::kLockWait:
      return true;
    default:
      return false;
  }
}

// Small numbers stay decimal and large ones turn hexadecimal: 65535 gives "65535", 65536 gives
// "10000h". The longest result, "FFFFFFFFh", fits the buffer with room to spare.
void AppendNumber(std::string& text, uint32_t value) {
  char buffer[16];
  if (value >= 0x10000u) {
    std::snprintf(buffer, sizeof buffer, "%Xh", static_cast<unsigned>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(value));
  }
  text += buffer;
}

}  // namespace

std::string_view DosCallKindName(DosCallKind kind) {
  switch (kind) {
    case DosCallKind::kOpen:
      return "open";
    case DosCallKind::kClose:
      return "close";
    case DosCallKind::kRead:
      return "read";
    case DosCallKind::kWrite:
      return "write";
    case DosCallKind::kSeek:
      return "seek";
    case DosCallKind::kGetPosition:
      return "tell";
    case DosCallKind::kGetAttributes:
      return "getattr";
    case DosCallKind::kSetAttributes:
      return "setattr";
    case DosCallKind::kDuplicate:
      return "dup";
    case DosCallKind::kLock:
      return "lock";
    case DosCallKind::kUnlock:
      return "unlock";
    case DosCallKind::kLockWait:
      return "lockwait";
    case DosCallKind::kIsDriveRemote:
      return "remote";
    case DosCallKind::kIsFileSharingInstalled:
      return "sharing";
    case DosCallKind::kCommit:
      return "commit";
  }
  // Reached only by a value that is none of the enumerators; a new kind needs its own case above.
  return "?";
}

std::string DosCall::ToString(bool with_handle) const {
  std::string text(DosCallKindName(kind));
  if (with_handle && handle != kInvalidHandle) {
    text += " #";
    AppendNumber(text, handle);
  }
  switch (kind) {
    case DosCallKind::kOpen:
    case DosCallKind::kGetAttributes:
    case DosCallKind::kSetAttributes:
      text += ' ';
      text += name;
      break;
    case DosCallKind::kSeek:
      text += ' ';
      AppendNumber(text, offset);
      break;
    default:
      break;
  }
  if (HasRange(kind)) {
    text += ' ';
    AppendNumber(text, offset);
    text += '+';
    AppendNumber(text, length);
    // Only reads and writes carry a byte count in done. Locks log 0 there, so without the kind
    // test each of them would end in "=0". A read that fails with code 5 before moving anything
    // prints as "read 36+100=0 !5".
    if ((kind == DosCallKind::kRead || kind == DosCallKind::kWrite) && done != length) {
      text += '=';
      AppendNumber(text, done);
    }
  }
  if (result != 0) {
    text += " !";
    AppendNumber(text, result);
  }
  return text;
}

std::vector<DosCall> DosCallLog::Of(DosCallKind kind) const {
  std::vector<DosCall> found;
  for (const DosCall& call : calls_) {
    if (call.kind == kind) found.push_back(call);
  }
  return found;
}

size_t DosCallLog::Count(DosCallKind kind) const {
  size_t n = 0;
  for (const DosCall& call : calls_) n += call.kind == kind ? 1 : 0;
  return n;
}

size_t DosCallLog::CountAt(DosCallKind kind, uint32_t offset) const {
  size_t n = 0;
  for (const DosCall& call : calls_) n += (call.kind == kind && call.offset == offset) ? 1 : 0;
  return n;
}

// Compares half-open ranges, so neighbours do not touch: 0+32 and 32+4 share nothing, 0+33 and
// 32+4 do. It goes by the length asked for and ignores done and result, so a failed write counts
// too.
size_t DosCallLog::CountTouching(DosCallKind kind, uint32_t offset, uint32_t length) const {
  const uint64_t start = offset;
  // The ends are 64-bit because a range at the top of the 32-bit space would wrap: FFFFFFFFh+1
  // ends at 100000000h, not at 0.
  const uint64_t end = start + length;
  size_t n = 0;
  for (const DosCall& call : calls_) {
    if (call.kind != kind) continue;
    const uint64_t call_start = call.offset;
    const uint64_t call_end = call_start + call.length;
    if (call_start < end && start < call_end) ++n;
  }
  return n;
}

std::string DosCallLog::Summary(bool with_handles) const {
  std::string text;
  for (const DosCall& call : calls_) {
    if (!text.empty()) text += "; ";
    text += call.ToString(with_handles);
  }
  return text;
}

// The calls keep the order of the log, whatever the order of kinds; an empty list gives an empty
// string.
std::string DosCallLog::Summary(std::initializer_list<DosCallKind> kinds, bool with_handles) const {
  std::string text;
  for (const DosCall& call : calls_) {
    bool wanted = false;
    for (DosCallKind kind : kinds) wanted = wanted || kind == call.kind;
    if (!wanted) continue;
    if (!text.empty()) text += "; ";
    text += call.ToString(with_handles);
  }
  return text;
}

void DosCallLog::Add(DosCallKind kind, DosHandle handle, uint32_t offset, uint32_t length,
                     uint32_t done, DosCode result, std::string_view name) {
  if (!enabled_) return;
  DosCall& call = calls_.emplace_back();
  call.kind = kind;
  call.handle = handle;
  call.offset = offset;
  call.length = length;
  call.done = done;
  call.result = result;
  // Copies the characters, so the caller's view need not outlive the call.
  call.name.assign(name);
}

}  // namespace agenda
