#ifndef AGENDA_PLATFORM_LOCK_WAIT_H_
#define AGENDA_PLATFORM_LOCK_WAIT_H_

#include <chrono>
#include <cstdint>
#include <string_view>

namespace agenda {

// What a lock-and-wait waits for, as the engine names it, so that a person
// watching a run that stands still can be told why.
struct LockWaitSubject {
  enum class Kind : uint8_t {
    kUnnamed,      // a caller that does not say
    kRecord,       // one record of the table; record holds its number
    kRecordCount,  // the record-count bytes of the table's header
    kMemo,         // the memo file
    kOpen,         // the open of a file another program holds a lease on; file names it
  };
  LockWaitSubject() = default;
  LockWaitSubject(Kind what, int32_t number) : kind(what), record(number) {}
  LockWaitSubject(Kind what, int32_t number, std::string_view name)
      : kind(what), record(number), file(name) {}

  Kind kind = Kind::kUnnamed;
  int32_t record = 0;
  // For kOpen: the file's name as the open was given it (borrowed for the
  // call that tells of the wait).
  std::string_view file;
};

// The wait limit of services that have none: a lock-and-wait waits for as
// long as another station holds the range. The platform services take a
// limit of their own (SetLockWaitLimit): a budget for all their waits
// together, after which a wait answers kLockWaitGivenUp.
inline constexpr std::chrono::milliseconds kNoLockWaitLimit{-1};

// The answer of a lock-and-wait given up at the wait limit, another station
// still holding a byte of the range: 33, the DOS lock violation. A
// lock-and-wait answers it for nothing else. A range found held is waited
// for, and a system that refuses a waiting request as held all the same is
// asked again, as DOS's own lock-and-wait asks again at every lock
// violation; only the limit ends that with 33. Without a limit it never
// comes. An open answers it too, for one thing only: another program's
// lease on the file (a station's oplock, as Samba keeps them in the kernel)
// still not given back at the limit. An open never answers 33 otherwise.
inline constexpr uint16_t kLockWaitGivenUp = 33;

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
