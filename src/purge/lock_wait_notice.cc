#include "purge/lock_wait_notice.h"

namespace agenda {

std::string LockWaitText(const LockWaitSubject& subject) {
  std::string what;
  switch (subject.kind) {
    case LockWaitSubject::Kind::kRecord:
      what = "Waiting at record " + std::to_string(subject.record);
      break;
    case LockWaitSubject::Kind::kRecordCount:
      what = "Waiting at the record count";
      break;
    case LockWaitSubject::Kind::kMemo:
      what = "Waiting at the memo file";
      break;
    case LockWaitSubject::Kind::kUnnamed:
      what = "Waiting at a lock";
      break;
  }
  return what + ": another program holds it. Ctrl-C ends the wait.";
}

}  // namespace agenda
