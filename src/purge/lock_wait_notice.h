#ifndef AGENDA_PURGE_LOCK_WAIT_NOTICE_H_
#define AGENDA_PURGE_LOCK_WAIT_NOTICE_H_

#include <chrono>
#include <string>

#include "platform/lock_wait.h"
#include "screen/status_line.h"

namespace agenda {

// How long a lock wait lasts before the status line tells of it.
inline constexpr std::chrono::milliseconds kLockWaitNoticeDelay{1000};

// The status line's text for a wait on subject: what is waited for, that
// another program holds it, and that Ctrl-C ends the wait.
std::string LockWaitText(const LockWaitSubject& subject);

// Tells of a long lock wait on a status line, and erases it when the wait
// ends. The line is borrowed and must outlive this object.
class LockWaitNotice : public LockWaitObserver {
 public:
  explicit LockWaitNotice(StatusLine& line) : line_(line) {}
  void WaitBegan(const LockWaitSubject& subject) override { line_.Show(LockWaitText(subject)); }
  void WaitEnded() override { line_.Clear(); }

 private:
  StatusLine& line_;
};

}  // namespace agenda

#endif  // AGENDA_PURGE_LOCK_WAIT_NOTICE_H_
