/*
 * Stands between the code under test and the real or simulated DOS services, and gives chosen
 * calls a false answer. Each DOS call first goes through Count, which advances the counters and
 * picks the fault to fire; the method then answers with the fault's code or asks the inner
 * services, and logs the outcome. Faults are stored as absolute call counts, so setting one
 * depends on the counters at that moment. Handle positions are tracked here as well, because the
 * log shows where each read and write began.
 */
#include "tests/doubles/fault_dos_services.h"

#include <algorithm>

namespace agenda {
namespace {

// Tracked positions are 64-bit but the log's offset is not; a larger position is logged as the
// highest 32-bit value instead of wrapping to a small one.
uint32_t Clamp32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

}  // namespace

// The relative number becomes an absolute one: with 3 reads made so far, nth = 2 sets the target
// to 5. The sum is 64-bit so that a large nth cannot wrap round to a call already past. As nth
// starts at 1, 0 sets nothing.
void FaultDosServices::FailCall(DosCallKind kind, uint32_t nth, DosCode code, FaultRepeat repeat) {
  if (nth == 0) return;
  faults_.push_back(Fault{false, kind, uint64_t{Calls(kind)} + nth, repeat, false, code, 0});
}

void FaultDosServices::FailAnyCall(uint32_t nth, DosCode code, FaultRepeat repeat) {
  if (nth == 0) return;
  // kOpen only fills the field; Count does not look at the kind when any_kind is set.
  faults_.push_back(
      Fault{true, DosCallKind::kOpen, uint64_t{total_} + nth, repeat, false, code, 0});
}

void FaultDosServices::ShortenCall(DosCallKind kind, uint32_t nth, uint32_t count,
                                   FaultRepeat repeat) {
  // Only Move acts on a shortening fault, so other kinds are turned away here; elsewhere the fault
  // would be taken for a failure with code 0.
  if (nth == 0 || (kind != DosCallKind::kRead && kind != DosCallKind::kWrite)) return;
  faults_.push_back(Fault{false, kind, uint64_t{Calls(kind)} + nth, repeat, true, 0, count});
}

// A fault matches a single kind, so two are needed. Unlocks still reach the inner services, and
// faults set earlier on the same calls take precedence.
void FaultDosServices::RefuseLocks() {
  FailCall(DosCallKind::kLock, 1, 33, FaultRepeat::kFromThenOn);
  FailCall(DosCallKind::kLockWait, 1, 33, FaultRepeat::kFromThenOn);
}

void FaultDosServices::RefuseDuplicate(DosCode code) {
  FailCall(DosCallKind::kDuplicate, 1, code, FaultRepeat::kFromThenOn);
}

// The log, the tracked positions and the effect of HideCommit also stay.
void FaultDosServices::ClearFaults() {
  faults_.clear();
  sharing_installed_.reset();
  drive_remote_.reset();
  lock_place_.reset();
}

// Must run exactly once per call received, before the answer is chosen. The pointer leads into
// faults_, so it holds only until a fault is added or the list is cleared; callers use it within
// the same call.
const FaultDosServices::Fault* FaultDosServices::Count(DosCallKind kind) {
  const size_t index = static_cast<size_t>(kind);
  ++counts_[index];
  // The sharing query counts under its own kind but not in the total, so it never shifts the
  // number that FailAnyCall aims at.
  const bool countable = kind != DosCallKind::kIsFileSharingInstalled;
  if (countable) ++total_;
  for (Fault& fault : faults_) {
    if (fault.spent) continue;
    uint64_t now;
    if (fault.any_kind) {
      if (!countable) continue;
      now = total_;
    } else {
      if (fault.kind != kind) continue;
      now = counts_[index];
    }
    // With target 5, a kOnce fault fires on call 5 alone, a kFromThenOn fault on 5, 6, 7 and so
    // on.
    const bool fires =
        fault.repeat == FaultRepeat::kOnce ? now == fault.target : now >= fault.target;
    if (!fires) continue;
    if (fault.repeat == FaultRepeat::kOnce) fault.spent = true;
    ++fired_;
    // Stops at the first match, so one call fires at most one fault. A later kOnce fault with the
    // same target has then missed its call and does not fire.
    return &fault;
  }
  return nullptr;
}

// A handle not seen before counts as being at position 0.
uint64_t FaultDosServices::PositionOf(DosHandle handle) const {
  return handle < positions_.size() ? positions_[handle] : 0;
}

void FaultDosServices::SetPosition(DosHandle handle, uint64_t position) {
  // Without this test the invalid handle would be used as an index and grow the table up to its
  // value.
  if (handle == kInvalidHandle) return;
  if (handle >= positions_.size()) positions_.resize(size_t{handle} + 1, 0);
  positions_[handle] = position;
}

DosCode FaultDosServices::Open(std::string_view name, uint8_t mode, DosHandle* handle) {
  const Fault* fault = Count(DosCallKind::kOpen);
  DosCode code;
  DosHandle opened = kInvalidHandle;
  if (fault != nullptr) {
    code = fault->code;
  } else {
    code = inner_.Open(name, mode, &opened);
    if (code == 0) {
      *handle = opened;
      // Handle numbers can be used again, so the position left by an earlier file must be reset.
      // On failure the caller's handle is left untouched.
      SetPosition(opened, 0);
    }
  }
  log_.Add(DosCallKind::kOpen, kInvalidHandle, mode, 0, opened, code, name);
  return code;
}

DosCode FaultDosServices::Close(DosHandle handle) {
  const Fault* fault = Count(DosCallKind::kClose);
  DosCode code = inner_.Close(handle);
  if (fault != nullptr) code = fault->code;
  log_.Add(DosCallKind::kClose, handle, 0, 0, 0, code);
  return code;
}

// Shared path of Read and Write. A shortened call still reaches the inner services, only with a
// smaller count: asked for 100 at position 36 with a limit of 40, it passes on 40, moves the
// position to 76 if all are moved, and logs "read 36+100=40".
template <typename Transfer>
DosCode FaultDosServices::Move(DosCallKind kind, DosHandle handle, uint32_t count, uint32_t* done,
                               Transfer transfer) {
  const Fault* fault = Count(kind);
  const uint64_t position = PositionOf(handle);
  DosCode code;
  *done = 0;
  if (fault != nullptr && !fault->shorten) {
    code = fault->code;
  } else {
    // The smaller of the two is taken, so a limit above the request changes nothing.
    code = transfer(fault != nullptr ? std::min(count, fault->count) : count);
    // Goes by the bytes really moved, whatever the code, so a partial transfer still advances the
    // position. transfer must have set *done by now.
    SetPosition(handle, position + *done);
  }
  // Logs the count the caller asked for, not the reduced one; the difference is what makes a short
  // transfer visible.
  log_.Add(kind, handle, Clamp32(position), count, *done, code);
  return code;
}

DosCode FaultDosServices::Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  return Move(DosCallKind::kRead, handle, count, done,
              [&](uint32_t asked) { return inner_.Read(handle, buffer, asked, done); });
}

DosCode FaultDosServices::Write(DosHandle handle, const void* buffer, uint32_t count,
                                uint32_t* done) {
  return Move(DosCallKind::kWrite, handle, count, done,
              [&](uint32_t asked) { return inner_.Write(handle, buffer, asked, done); });
}

DosCode FaultDosServices::Seek(DosHandle handle, uint32_t offset) {
  const Fault* fault = Count(DosCallKind::kSeek);
  DosCode code = fault != nullptr ? fault->code : inner_.Seek(handle, offset);
  // A failed seek leaves the tracked position alone, so the next read is logged from the old one.
  if (fault == nullptr && code == 0) SetPosition(handle, offset);
  log_.Add(DosCallKind::kSeek, handle, offset, 0, 0, code);
  return code;
}

// Built from this class's own Seek and Read rather than the inner SeekAndRead, so it uses up two
// numbers of the total count. After a failed seek the read is neither made nor counted, and *done
// stays 0.
DosCode FaultDosServices::SeekAndRead(DosHandle handle, uint32_t offset, void* buffer,
                                      uint32_t count, uint32_t* done) {
  *done = 0;
  const DosCode answer = Seek(handle, offset);
  return answer != 0 ? answer : Read(handle, buffer, count, done);
}

DosCode FaultDosServices::GetPosition(DosHandle handle, uint32_t* position) {
  const Fault* fault = Count(DosCallKind::kGetPosition);
  *position = 0;
  // The answer comes from the inner services, not from the tracked positions; a fault leaves the 0
  // set above.
  DosCode code = fault != nullptr ? fault->code : inner_.GetPosition(handle, position);
  log_.Add(DosCallKind::kGetPosition, handle, 0, 0, *position, code);
  return code;
}

DosCode FaultDosServices::GetAttributes(std::string_view name, uint16_t* attributes) {
  const Fault* fault = Count(DosCallKind::kGetAttributes);
  *attributes = 0;
  DosCode code = fault != nullptr ? fault->code : inner_.GetAttributes(name, attributes);
  log_.Add(DosCallKind::kGetAttributes, kInvalidHandle, 0, 0, *attributes, code, name);
  return code;
}

DosCode FaultDosServices::SetAttributes(std::string_view name, uint16_t attributes) {
  const Fault* fault = Count(DosCallKind::kSetAttributes);
  DosCode code = fault != nullptr ? fault->code : inner_.SetAttributes(name, attributes);
  log_.Add(DosCallKind::kSetAttributes, kInvalidHandle, attributes, 0, 0, code, name);
  return code;
}

DosCode FaultDosServices::Duplicate(DosHandle handle, DosHandle* duplicate) {
  const Fault* fault = Count(DosCallKind::kDuplicate);
  DosCode code;
  DosHandle made = kInvalidHandle;
  if (fault != nullptr) {
    code = fault->code;
  } else {
    code = inner_.Duplicate(handle, &made);
    if (code == 0) {
      *duplicate = made;
      // The new handle takes over the tracked position of the old one, so its first read or write
      // is logged where it begins.
      SetPosition(made, PositionOf(handle));
    }
  }
  log_.Add(DosCallKind::kDuplicate, handle, 0, 0, made, code);
  return code;
}

DosCode FaultDosServices::Commit(DosHandle handle) {
  // Returns before Count, so a refused commit uses up no call number and leaves no trace in the
  // log.
  if (!HasCommit()) return kDosInvalidFunction;
  const Fault* fault = Count(DosCallKind::kCommit);
  const DosCode code = fault != nullptr ? fault->code : inner_.Commit(handle);
  log_.Add(DosCallKind::kCommit, handle, 0, 0, 0, code);
  return code;
}

DosCode FaultDosServices::LockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  const Fault* fault = Count(DosCallKind::kLock);
  DosCode code = fault != nullptr ? fault->code : inner_.LockRegion(handle, offset, length);
  log_.Add(DosCallKind::kLock, handle, offset, length, 0, code);
  return code;
}

DosCode FaultDosServices::UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  const Fault* fault = Count(DosCallKind::kUnlock);
  DosCode code = fault != nullptr ? fault->code : inner_.UnlockRegion(handle, offset, length);
  log_.Add(DosCallKind::kUnlock, handle, offset, length, 0, code);
  return code;
}

DosCode FaultDosServices::LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                                         const LockWaitSubject& subject) {
  const Fault* fault = Count(DosCallKind::kLockWait);
  // A fault answers at once without calling the inner services, so no waiting takes place and
  // subject goes unused.
  DosCode code =
      fault != nullptr ? fault->code : inner_.LockRegionWait(handle, offset, length, subject);
  log_.Add(DosCallKind::kLockWait, handle, offset, length, 0, code);
  return code;
}

DosCode FaultDosServices::IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) {
  const Fault* fault = Count(DosCallKind::kIsDriveRemote);
  *remote = false;
  DosCode code = fault != nullptr ? fault->code : inner_.IsDriveRemote(drive, directory, remote);
  // The replacement applies only to a query that succeeded; a fault or an inner error keeps its
  // code and is not overridden.
  if (fault == nullptr && code == 0 && drive_remote_.has_value()) *remote = *drive_remote_;
  log_.Add(DosCallKind::kIsDriveRemote, kInvalidHandle, drive, 0, *remote ? 1 : 0, code, directory);
  return code;
}

bool FaultDosServices::IsFileSharingInstalled() {
  // The result is dropped because a bool answer has no room for a code; the call is made only for
  // the counters.
  Count(DosCallKind::kIsFileSharingInstalled);
  bool installed = inner_.IsFileSharingInstalled();
  if (sharing_installed_.has_value()) installed = *sharing_installed_;
  log_.Add(DosCallKind::kIsFileSharingInstalled, kInvalidHandle, 0, 0, installed ? 1 : 0, 0);
  return installed;
}

}  // namespace agenda
