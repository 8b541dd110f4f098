#include "purge/lock_wait_notice.h"

namespace agenda {

namespace {

// What the wait is at: "record 4", "the record count", ...
std::string WaitedAt(const LockWaitSubject& subject) {
  switch (subject.kind) {
    case LockWaitSubject::Kind::kRecord:
      return "record " + std::to_string(subject.record);
    case LockWaitSubject::Kind::kRecordCount:
      return "the record count";
    case LockWaitSubject::Kind::kMemo:
      return "the memo file";
    case LockWaitSubject::Kind::kUnnamed:
      break;
  }
  return "a lock";
}

}  // namespace

std::string LockWaitText(const LockWaitSubject& subject) {
  // What matters first, where a narrow console's cut keeps it: how to end
  // the wait, and where it is (at 40 columns, up to record 99999999).
  return "Ctrl-C ends waiting at " + WaitedAt(subject) + ": another program holds it.";
}

std::string LongWaitText(const LockWaitSubject& subject, std::chrono::milliseconds waited) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  return "agenda-purge: waiting at " + WaitedAt(subject) + " for " + std::to_string(seconds) +
         " s now: another program holds it.";
}

void LongWaitLog::WaitBegan(const LockWaitSubject& subject) {
  // Whatever the run printed before stands in front of it in a shared log.
  out_.Write(LongWaitText(subject, delay_));
}

}  // namespace agenda
