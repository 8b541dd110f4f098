/*
 * Reads a delay from text and keeps a walk's progress line. Start zeroes the counts and stamps the
 * time; RecordDone in the header counts records and regularly calls Look, which draws once the
 * delay has passed. Call Start first, since Look measures from its stamp.
 */
#include "purge/walk_progress.h"

#include <cstring>

namespace agenda {

namespace {
constexpr int64_t kLongestDelayMs = int64_t{24} * 60 * 60 * 1000;  // a day
}  // namespace

std::chrono::milliseconds DelayFrom(const char* value, std::chrono::milliseconds fallback) {
  // A day is 86400000, eight digits, so nine characters suffice and ms cannot overflow.
  if (value == nullptr || value[0] == '\0' || std::strlen(value) > 9) return fallback;
  int64_t ms = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return fallback;
    ms = ms * 10 + (*c - '0');
  }
  if (ms > kLongestDelayMs) return fallback;
  return std::chrono::milliseconds(ms);
}

std::string ProgressText(int64_t done, int64_t total, int64_t marks, int64_t per_second,
                         ProgressCount counted) {
  return std::to_string(done) + " of " + std::to_string(total) + " records, " +
         std::to_string(marks) + (counted == ProgressCount::kFound ? " found, " : " marked, ") +
         std::to_string(per_second) + " records/s";
}

void WalkProgress::Start(int64_t total, ProgressCount counted) {
  total_ = total;
  counted_ = counted;
  done_ = 0;
  since_look_ = 0;
  drawn_once_ = false;
  started_ = clock_.Now();
}

void WalkProgress::Look(int64_t marks) {
  const std::chrono::nanoseconds now = clock_.Now();
  const std::chrono::nanoseconds running = now - started_;
  if (running < delay_) return;
  // drawn_ may be zero or left from an earlier walk, so it counts only after this walk's first
  // draw.
  if (drawn_once_ && now - drawn_ < kRedrawInterval) return;
  const int64_t ns = running.count();
  const int64_t per_second =
      ns > 0 ? static_cast<int64_t>(static_cast<double>(done_) * 1e9 / static_cast<double>(ns)) : 0;
  line_.Show(ProgressText(done_, total_, marks, per_second, counted_));
  drawn_ = now;
  drawn_once_ = true;
}

}  // namespace agenda
