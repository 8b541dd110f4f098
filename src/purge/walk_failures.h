#ifndef AGENDA_PURGE_WALK_FAILURES_H_
#define AGENDA_PURGE_WALK_FAILURES_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace agenda {

// What went wrong with one record of the walk.
enum class RecordFailure {
  kNotRead,           // its read failed: neither tested nor marked
  kNotMarked,         // it held the mark, but the mark was not written
  kNotWrittenBack,    // the write-back of a change made to it failed
  kLockKept,          // marked, but its lock could not be given back at once
  kLockKeptUnmarked,  // changed by another program, left unmarked, its lock kept
  kMarkMayStand,      // its mark failed, and so did putting the stored flag back
  // it held the mark, but its flag byte is the end-of-file mark: no record
  // any more (a station lowered the record count), left as it is
  kEndOfFileMark,
  // A recall's (agenda-recall): the record named was not taken back.
  kNotDeleted,        // it carries no deletion flag: nothing to take back
  kOutOfRange,        // the table holds no record of that number
  kNotRecalled,       // its flag was not cleared
  kRecalledLockKept,  // recalled, but its lock could not be given back at once
  kRecallMayStand,    // its recall failed, and so did putting the stored flag back
  kBeyondFileEnd,     // the header counts it, but the file ends before it
};

// The records of one run that the purge could not do its job on, kept so
// that the run's last line says which they are and why. Holds the first
// kKeptEntries of them in place and counts the rest, so that noting a
// failure never allocates, and a table failing on every record needs no more
// memory than one that fails once.
// Why a record or the record count was left at the wait limit, in the
// closing line's words: "held by another program past the wait limit of N
// s" (without " of N s" when wait_limit is not known).
std::string HeldPastWaitLimit(std::optional<std::chrono::seconds> wait_limit);

class WalkFailures {
 public:
  static constexpr size_t kKeptEntries = 10;

  // wait_limit is the bound the run's lock waits were given (none: they
  // wait for as long as a record is held), for the line's words about a
  // record left at it.
  explicit WalkFailures(std::optional<std::chrono::seconds> wait_limit = std::nullopt)
      : wait_limit_(wait_limit) {}

  // Notes that record failed as what says, with the engine's code.
  void Add(int32_t record, RecordFailure what, int16_t code);
  // Notes that record failed as what says (not read, not marked) because
  // another program still held it when the wait for its lock reached the
  // wait limit.
  void AddHeld(int32_t record, RecordFailure what);
  // Add for every record from first to last (inclusive), without a code,
  // in constant time: those past the kept entries are only counted.
  void AddRange(int32_t first, int32_t last, RecordFailure what);
  // Notes that records from first to last (inclusive) lie beyond the end of
  // the file: the header promises more records than the file holds.
  void AddBeyondFileEnd(int32_t first, int32_t last);
  // Notes that records from first to last (inclusive) cannot be addressed,
  // with the engine's code: their bytes reach 4 GiB, where no 32-bit offset
  // reaches.
  void AddOutOfReach(int32_t first, int32_t last, int16_t code);
  // Notes that the record count could not be read again (another station
  // may have appended), with the engine's code. Only the first is kept: a
  // count that fails at every skip is still one failure.
  void AddCountNotReread(int16_t code);

  bool empty() const {
    return kept_ == 0 && beyond_first_ == 0 && reach_first_ == 0 && count_code_ == 0;
  }

  // The closing line: "Not done: " and the entries joined by "; ", each
  // "record N not read (Message)" (not marked, not written back, marked but
  // its lock not given back, not marked but the mark may be on disk; "record
  // N left (its flag byte is the end-of-file mark 1Ah)"; a recall's: "record
  // N not deleted", "record N out of range", "record N lies beyond the end of
  // the file" without a message, not recalled, recalled but its lock not
  // given back, not recalled but the recall may be on disk), then "and N
  // more" beyond the kept ones, then "records A to B not read (Message)" for
  // those out of reach, then "records A to B lie beyond the end of the file",
  // then "the record count not read again (Message)", and a final ".". A
  // range of one record is "record A". The message is the code's stored text
  // without its padding, or, for what was held past the wait limit, "held by
  // another program past the wait limit of N s". Empty when nothing failed.
  std::string SummaryLine() const;

 private:
  struct Entry {
    int32_t record;
    RecordFailure what;
    int16_t code;
    bool held;  // held by another program past the wait limit; code unused
  };
  std::optional<std::chrono::seconds> wait_limit_;
  std::array<Entry, kKeptEntries> entries_{};
  size_t kept_ = 0;
  int64_t more_ = 0;
  int32_t beyond_first_ = 0;
  int32_t beyond_last_ = 0;
  int32_t reach_first_ = 0;  // the records out of reach; 0: none
  int32_t reach_last_ = 0;
  int16_t reach_code_ = 0;
  int16_t count_code_ = 0;  // the first failed reread of the count; 0: none
};

}  // namespace agenda

#endif  // AGENDA_PURGE_WALK_FAILURES_H_
