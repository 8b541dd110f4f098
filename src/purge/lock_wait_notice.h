#ifndef AGENDA_PURGE_LOCK_WAIT_NOTICE_H_
#define AGENDA_PURGE_LOCK_WAIT_NOTICE_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/lock_wait.h"
#include "screen/line_output.h"
#include "screen/status_line.h"

namespace agenda {

// How long a lock wait lasts before the status line tells of it.
inline constexpr std::chrono::milliseconds kLockWaitNoticeDelay{1000};

// The status line's text for a wait on subject: that Ctrl-C ends the wait,
// what is waited for, and that another program holds it, in that order, so
// that a cut to the console's width keeps the first two: "Ctrl-C ends
// waiting at record 5: another program holds it."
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

// Where nobody watches a terminal (cron, a log): how long a lock wait lasts
// before one line on standard error tells of it, and the environment
// variable that sets that delay in milliseconds (for tests; DelayFrom).
inline constexpr std::chrono::milliseconds kLongWaitLogDelay{60000};
inline constexpr char kLongWaitLogDelayVariable[] = "AGENDA_PURGE_WAIT_NOTICE_MS";

// The line for a wait on subject that has lasted waited, of program, e.g.
// "agenda-purge: waiting at record 4 for 60 s now: another program holds it."
std::string LongWaitText(const LockWaitSubject& subject, std::chrono::milliseconds waited,
                         std::string_view program);

// Tells of a long lock wait in one line on out, once per wait, and says
// nothing when it ends: a log keeps what a terminal's status line shows
// for a while, in program's name. out is borrowed and must outlive this
// object, and so must program's text.
class LongWaitLog : public LockWaitObserver {
 public:
  LongWaitLog(LineOutput& out, std::chrono::milliseconds delay, std::string_view program)
      : out_(out), delay_(delay), program_(program) {}
  void WaitBegan(const LockWaitSubject& subject) override;
  void WaitEnded() override {}

 private:
  LineOutput& out_;
  std::chrono::milliseconds delay_;  // the delay the services were given
  std::string_view program_;
};

}  // namespace agenda

#endif  // AGENDA_PURGE_LOCK_WAIT_NOTICE_H_
