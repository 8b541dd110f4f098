#ifndef AGENDA_PURGE_WALK_PROGRESS_H_
#define AGENDA_PURGE_WALK_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "screen/status_line.h"

namespace agenda {

// The time since some fixed moment; steady, never set back.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::nanoseconds Now() const = 0;
};

// std::chrono::steady_clock (clock_gettime through the vDSO: no system call).
class SteadyClock : public MonotonicClock {
 public:
  std::chrono::nanoseconds Now() const override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
};

// How long a walk runs before its progress line shows.
inline constexpr std::chrono::milliseconds kProgressDelay{2000};
// The environment variable that sets that delay, in milliseconds.
inline constexpr char kProgressDelayVariable[] = "AGENDA_PURGE_PROGRESS_DELAY_MS";

// The delay that value (a variable's text) sets: a decimal number of
// milliseconds up to a day; fallback when value is null, empty or anything
// else.
std::chrono::milliseconds DelayFrom(const char* value, std::chrono::milliseconds fallback);

// DelayFrom(value, kProgressDelay).
inline std::chrono::milliseconds ProgressDelayFrom(const char* value) {
  return DelayFrom(value, kProgressDelay);
}

// What a walk counts on its progress line: the records a run marked, or
// the records a preview found that a run would mark.
enum class ProgressCount { kMarked, kFound };

// The progress line's text: records done of total, marks so far (or records
// found), the rate.
std::string ProgressText(int64_t done, int64_t total, int64_t marks, int64_t per_second,
                         ProgressCount counted = ProgressCount::kMarked);

// The progress line of a walk through the table. Costs a counter per record
// and a look at the clock every kRecordsPerLook records; once the walk has
// run longer than the delay, the line shows and is redrawn at most every
// kRedrawInterval. Line and clock are borrowed and must outlive this object.
class WalkProgress {
 public:
  static constexpr int32_t kRecordsPerLook = 2048;
  static constexpr std::chrono::milliseconds kRedrawInterval{250};

  WalkProgress(StatusLine& line, const MonotonicClock& clock, std::chrono::milliseconds delay)
      : line_(line), clock_(clock), delay_(delay) {}

  // The walk begins, through total records, counting what counted says.
  void Start(int64_t total, ProgressCount counted = ProgressCount::kMarked);
  // One more record was walked; marks were made (or found) so far.
  void RecordDone(int64_t marks) {
    ++done_;
    if (++since_look_ < kRecordsPerLook) return;
    since_look_ = 0;
    Look(marks);
  }
  // The walk is over: the line goes.
  void End() { line_.Clear(); }

 private:
  void Look(int64_t marks);

  StatusLine& line_;
  const MonotonicClock& clock_;
  const std::chrono::milliseconds delay_;
  std::chrono::nanoseconds started_{0};
  std::chrono::nanoseconds drawn_{0};  // when the line was last drawn
  bool drawn_once_ = false;
  int64_t total_ = 0;
  ProgressCount counted_ = ProgressCount::kMarked;
  int64_t done_ = 0;
  int32_t since_look_ = 0;
};

}  // namespace agenda

#endif  // AGENDA_PURGE_WALK_PROGRESS_H_
