#ifndef AGENDA_TESTS_DOUBLES_FAULT_DOS_SERVICES_H_
#define AGENDA_TESTS_DOUBLES_FAULT_DOS_SERVICES_H_

// For tests: DOS services that fail on demand. Part of
// agenda_testing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "tests/doubles/dos_call_log.h"

namespace agenda {

// Whether a fault fires once or on every matching call from then on.
enum class FaultRepeat { kOnce, kFromThenOn };

// Wraps other DOS services (usually PosixDosServices over a temporary
// directory, or MemoryDosServices) and injects the faults a test names; every
// other call goes through unchanged. Counts and logs every call it gets.
//
// Calls are counted from 1 per kind and over all kinds; a fault names the
// nth call from the moment it is set (nth = 1: the very next one). A failed
// call answers its code and is not passed on, with one exception: a failed
// Close is still made, so the handle and its locks go as they do when a
// close fails while flushing; only its answer is replaced. Several faults
// may be set at once; when two match one call, the first set wins.
//
// The countdown loop over a whole run: for n = 1, 2, ... build everything
// afresh, FailAnyCall(n, code), run, and check the outcome, until a run ends
// with FaultsFired() == 0.
class FaultDosServices : public DosServices {
 public:
  // inner is borrowed and must outlive this object.
  explicit FaultDosServices(DosServices& inner) : inner_(inner) {}

  // The nth call of kind from now answers code; with kFromThenOn every call
  // of that kind after it too.
  void FailCall(DosCallKind kind, uint32_t nth, DosCode code,
                FaultRepeat repeat = FaultRepeat::kOnce);
  // The nth call of any kind from now answers code (IsFileSharingInstalled,
  // which has no code, is not counted here).
  void FailAnyCall(uint32_t nth, DosCode code, FaultRepeat repeat = FaultRepeat::kOnce);
  // The nth Read or Write (kind) from now moves at most count bytes and
  // answers 0 with the short count, as at the end of a file or on a full
  // disk.
  void ShortenCall(DosCallKind kind, uint32_t nth, uint32_t count,
                   FaultRepeat repeat = FaultRepeat::kOnce);
  // From now on every LockRegion and LockRegionWait answers 33 without
  // being made: another station holds everything, and a wait does not wait.
  void RefuseLocks();
  // From now on every Duplicate answers code (4: no handle to spare).
  void RefuseDuplicate(DosCode code = 4);
  // Replaces the answers of the drive queries (nothing replaced unless set).
  void SetFileSharingInstalled(bool installed) { sharing_installed_ = installed; }
  void SetDriveRemote(bool remote) { drive_remote_ = remote; }
  // Replaces the answer of PlaceOfLocks (nothing replaced unless set).
  void SetLockPlace(const LockPlace& place) { lock_place_ = place; }
  // From now on HasCommit answers false, as services without the call do:
  // the engine commits by a duplicate's close, whatever the inner services.
  void HideCommit() { commit_hidden_ = true; }
  // Takes back every fault and replaced answer; the counts stay.
  void ClearFaults();

  // Calls received so far, faulty or not.
  uint32_t Calls(DosCallKind kind) const { return counts_[static_cast<size_t>(kind)]; }
  uint32_t TotalCalls() const { return total_; }
  // Faults that fired so far.
  uint32_t FaultsFired() const { return fired_; }

  // Every call received, in order, with the answer given (see dos_call_log.h).
  DosCallLog& log() { return log_; }
  const DosCallLog& log() const { return log_; }

  DosCode Open(std::string_view name, uint8_t mode, DosHandle* handle) override;
  DosCode Close(DosHandle handle) override;
  DosCode Read(DosHandle handle, void* buffer, uint32_t count, uint32_t* done) override;
  DosCode Write(DosHandle handle, const void* buffer, uint32_t count, uint32_t* done) override;
  DosCode Seek(DosHandle handle, uint32_t offset) override;
  // A Seek and a Read, each counted, faulted and logged as its own call.
  DosCode SeekAndRead(DosHandle handle, uint32_t offset, void* buffer, uint32_t count,
                      uint32_t* done) override;
  DosCode GetPosition(DosHandle handle, uint32_t* position) override;
  DosCode GetAttributes(std::string_view name, uint16_t* attributes) override;
  DosCode SetAttributes(std::string_view name, uint16_t attributes) override;
  DosCode Duplicate(DosHandle handle, DosHandle* duplicate) override;
  // The inner services' answer unless HideCommit; Commit is counted,
  // faulted and logged only where it answers true.
  bool HasCommit() override { return !commit_hidden_ && inner_.HasCommit(); }
  DosCode Commit(DosHandle handle) override;
  DosCode LockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosCode UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosCode LockRegionWait(DosHandle handle, uint32_t offset, uint32_t length,
                         const LockWaitSubject& subject) override;
  DosCode IsDriveRemote(uint8_t drive, std::string_view directory, bool* remote) override;
  bool IsFileSharingInstalled() override;
  // Passed on, neither counted nor logged: not DOS calls.
  std::vector<std::string> NameClashes(std::string_view name) override {
    return inner_.NameClashes(name);
  }
  DosCode NameIdentities(std::string_view name, std::vector<FileIdentity>* identities) override {
    return inner_.NameIdentities(name, identities);
  }
  DosCode HandleIdentity(DosHandle handle, FileIdentity* identity) override {
    return inner_.HandleIdentity(handle, identity);
  }
  // Passed on unless replaced, neither counted nor logged: not a DOS call.
  DosCode PlaceOfLocks(std::string_view name, LockPlace* place) override {
    if (!lock_place_) return inner_.PlaceOfLocks(name, place);
    *place = *lock_place_;
    return 0;
  }

 private:
  struct Fault {
    bool any_kind;
    DosCallKind kind;
    uint64_t target;  // the count of the kind (or of all calls) that fires
    FaultRepeat repeat;
    bool shorten;  // a short count instead of a code
    DosCode code;
    uint32_t count;  // shorten: the bytes to move at most
    bool spent = false;
  };
  // The fault that fires on this call, counted already; nullptr for none.
  const Fault* Count(DosCallKind kind);
  // A read or a write: answered with the fault's code, or passed on (cut to
  // the fault's count when it shortens) through transfer(asked), then logged
  // at the position it began at.
  template <typename Transfer>
  DosCode Move(DosCallKind kind, DosHandle handle, uint32_t count, uint32_t* done,
               Transfer transfer);
  uint64_t PositionOf(DosHandle handle) const;
  void SetPosition(DosHandle handle, uint64_t position);

  DosServices& inner_;
  std::array<uint32_t, kDosCallKindCount> counts_{};
  uint32_t total_ = 0;
  uint32_t fired_ = 0;
  std::vector<Fault> faults_;
  std::optional<bool> sharing_installed_;
  std::optional<bool> drive_remote_;
  std::optional<LockPlace> lock_place_;
  bool commit_hidden_ = false;
  std::vector<uint64_t> positions_;  // by handle, for the log
  DosCallLog log_;
};

}  // namespace agenda

#endif  // AGENDA_TESTS_DOUBLES_FAULT_DOS_SERVICES_H_
