#ifndef AGENDA_PLATFORM_LOCK_WAIT_H_
#define AGENDA_PLATFORM_LOCK_WAIT_H_

#include <chrono>
#include <cstdint>

namespace agenda {

// What a lock-and-wait waits for, as the engine names it, so that a person
// watching a run that stands still can be told why.
struct LockWaitSubject {
  enum class Kind : uint8_t {
    kUnnamed,      // a caller that does not say
    kRecord,       // one record of the table; record holds its number
    kRecordCount,  // the record-count bytes of the table's header
    kMemo,         // the memo file
  };
  Kind kind = Kind::kUnnamed;
  int32_t record = 0;
};

// The limit of a lock-and-wait that has none: it waits for as long as
// another station holds the range. The platform services take a limit of
// their own (SetLockWaitLimit), after which the wait answers 33 as a
// refused lock.
inline constexpr std::chrono::milliseconds kNoLockWaitLimit{-1};

// Told about lock waits that last: WaitBegan once a lock-and-wait has waited
// for a while without being granted, WaitEnded when that wait is over
// (granted or refused). Never called for a lock granted at once. Both run on
// the waiting thread, outside any signal handler.
class LockWaitObserver {
 public:
  virtual ~LockWaitObserver() = default;
  virtual void WaitBegan(const LockWaitSubject& subject) = 0;
  virtual void WaitEnded() = 0;
};

}  // namespace agenda

#endif  // AGENDA_PLATFORM_LOCK_WAIT_H_
