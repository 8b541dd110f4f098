/*
 * Collects what a walk over records could not do and turns it into one line of text for the user.
 * The Add methods only store: single failures go into a bounded list of entries, those past its
 * end into a counter, and two record ranges and one error code are held apart from the list.
 * SummaryLine then reads that state without changing it and joins the parts with semicolons in a
 * fixed order, whatever order they were added in.
 */
#include "purge/walk_failures.h"

#include <string_view>

#include "errors/error_codes.h"
#include "errors/error_text.h"
#include "util/text.h"

namespace agenda {
namespace {

// Texts ending in an open parenthesis rely on SummaryLine to add a reason and close it. The others
// must be listed in TakesNoMessage too, or the line gets a stray reason and parenthesis.
std::string_view Describe(RecordFailure what) {
  switch (what) {
    case RecordFailure::kNotRead:
      return " not read (";
    case RecordFailure::kNotMarked:
      return " not marked (";
    case RecordFailure::kNotWrittenBack:
      return " not written back (";
    case RecordFailure::kLockKept:
      return " marked, but its lock not given back (";
    case RecordFailure::kLockKeptUnmarked:
      return " changed by another program and left, but its lock not given back (";
    case RecordFailure::kMarkMayStand:
      return " not marked, but the mark may be on disk (";
    case RecordFailure::kEndOfFileMark:
      return " left (its flag byte is the end-of-file mark 1Ah)";
    case RecordFailure::kNotDeleted:
      return " not deleted";
    case RecordFailure::kOutOfRange:
      return " out of range";
    case RecordFailure::kNotRecalled:
      return " not recalled (";
    case RecordFailure::kRecalledLockKept:
      return " recalled, but its lock not given back (";
    case RecordFailure::kRecallMayStand:
      return " not recalled, but the recall may be on disk (";
    case RecordFailure::kBeyondFileEnd:
      return " lies beyond the end of the file";
  }
  // Reached only by a value outside the cases above; the parenthesis is open because
  // TakesNoMessage is false for it.
  return " (";
}

// The stored message without the blank before it and the blanks after it.
std::string_view Message(int16_t code) {
  std::string_view text = TrimRight(ErrorText(code));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// "record N", or "records A to B" for more than one.
std::string Records(int32_t first, int32_t last) {
  if (first == last) return "record " + std::to_string(first);
  return "records " + std::to_string(first) + " to " + std::to_string(last);
}

// True for a failure that says all in its words, with no message after them.
bool TakesNoMessage(RecordFailure what) {
  return what == RecordFailure::kNotDeleted || what == RecordFailure::kOutOfRange ||
         what == RecordFailure::kBeyondFileEnd || what == RecordFailure::kEndOfFileMark;
}

}  // namespace

// With a limit of 30 seconds this ends in "past the wait limit of 30 s"; with none set, the figure
// is left out.
std::string HeldPastWaitLimit(std::optional<std::chrono::seconds> wait_limit) {
  std::string reason = "held by another program past the wait limit";
  if (wait_limit.has_value()) reason += " of " + std::to_string(wait_limit->count()) + " s";
  return reason;
}

void WalkFailures::Add(int32_t record, RecordFailure what, int16_t code) {
  // The skip past the last record reads it again; failing twice, it is
  // still one record.
  if (kept_ > 0 && entries_[kept_ - 1].record == record && entries_[kept_ - 1].what == what) {
    return;
  }
  if (kept_ < kKeptEntries) {
    entries_[kept_++] = {record, what, code, false};
  } else {
    ++more_;
  }
}

void WalkFailures::AddHeld(int32_t record, RecordFailure what) {
  const size_t kept = kept_;
  Add(record, what, code::kLocked);
  // The flag is set only if Add stored a new entry; otherwise, with a full list or a repeat, it
  // would mark an older one.
  if (kept_ > kept) entries_[kept_ - 1].held = true;
}

void WalkFailures::AddRange(int32_t first, int32_t last, RecordFailure what) {
  // 64 bits wide, so that stepping past a last of 2147483647 does not overflow.
  int64_t record = first;
  for (; record <= last && kept_ < kKeptEntries; ++record) {
    Add(static_cast<int32_t>(record), what, code::kOk);
  }
  // Here record is the first one not stored: for 5 to 20 with room for three, it is 8, and 13 are
  // added.
  if (record <= last) more_ += last - record + 1;
}

// Holds one range, so a later call replaces it; a first of 0 reads as no range in SummaryLine.
void WalkFailures::AddBeyondFileEnd(int32_t first, int32_t last) {
  beyond_first_ = first;
  beyond_last_ = last;
}

void WalkFailures::AddOutOfReach(int32_t first, int32_t last, int16_t code) {
  reach_first_ = first;
  reach_last_ = last;
  reach_code_ = code;
}

void WalkFailures::AddCountNotReread(int16_t code) {
  // The first nonzero code stays; later ones are dropped.
  if (count_code_ == 0) count_code_ = code;
}

std::string WalkFailures::SummaryLine() const {
  if (empty()) return {};
  std::string line = "Not done: ";
  std::string_view separator;
  for (size_t i = 0; i < kept_; ++i) {
    const Entry& entry = entries_[i];
    line += separator;
    line += "record " + std::to_string(entry.record);
    line += Describe(entry.what);
    if (!TakesNoMessage(entry.what)) {
      // A held entry names the wait limit instead of the stored message for its code.
      line += entry.held ? HeldPastWaitLimit(wait_limit_) : std::string(Message(entry.code));
      line += ")";
    }
    separator = "; ";
  }
  if (more_ > 0) {
    line += separator;
    line += "and " + std::to_string(more_) + " more";
    separator = "; ";
  }
  if (reach_first_ != 0) {
    line += separator;
    line += Records(reach_first_, reach_last_);
    line += " not read (";
    line += Message(reach_code_);
    line += ")";
    separator = "; ";
  }
  if (beyond_first_ != 0) {
    line += separator;
    line += Records(beyond_first_, beyond_last_);
    line += beyond_first_ == beyond_last_ ? " lies" : " lie";
    line += " beyond the end of the file";
    separator = "; ";
  }
  if (count_code_ != 0) {
    line += separator;
    line += "the record count not read again (";
    line += Message(count_code_);
    line += ")";
  }
  line += ".";
  return line;
}

}  // namespace agenda
