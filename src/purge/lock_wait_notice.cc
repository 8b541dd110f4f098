#include "purge/lock_wait_notice.h"

#include <string_view>

namespace agenda {

namespace {

// A file's name as the run's lines write it: its last component, in upper
// case (AGENDAS.DBF), as DOS names are case-blind.
std::string FileShown(std::string_view name) {
  const size_t separator = name.find_last_of("\\/:");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  std::string shown(name);
  for (char& c : shown) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return shown;
}

// A time as long as a wait, as it was: "300 ms" under a second, "60 s" for
// whole seconds, "61.5 s" (to the tenth, cut) otherwise.
std::string Duration(std::chrono::milliseconds time) {
  const auto ms = time.count();
  if (ms < 1000) return std::to_string(ms) + " ms";
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 >= 100) text += "." + std::to_string(ms % 1000 / 100);
  return text + " s";
}

// What the wait is at: "record 4", "the record count", ...
std::string WaitedAt(const LockWaitSubject& subject) {
  switch (subject.kind) {
    case LockWaitSubject::Kind::kRecord:
      return "record " + std::to_string(subject.record);
    case LockWaitSubject::Kind::kRecordCount:
      return "the record count";
    case LockWaitSubject::Kind::kMemo:
      return "the memo file";
    case LockWaitSubject::Kind::kOpen:
      // Its open waits for another program's lease (a cached open) on it.
      return FileShown(subject.file);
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

std::string LongWaitText(const LockWaitSubject& subject, std::chrono::milliseconds waited,
                         std::string_view program) {
  return std::string(program) + ": waiting at " + WaitedAt(subject) + " for " + Duration(waited) +
         " now: another program holds it.";
}

void LongWaitLog::WaitBegan(const LockWaitSubject& subject) {
  // Whatever the run printed before stands in front of it in a shared log.
  out_.Write(LongWaitText(subject, delay_, program_), LinePriority::kWarning);
}

}  // namespace agenda
