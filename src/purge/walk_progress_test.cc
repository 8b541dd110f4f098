/*
 * Drives WalkProgress with a clock that moves by a fixed step per reading and a status line that
 * stores what it is shown, so the number and text of the draws follow from arithmetic, not real
 * time. Start takes one reading and each look another, which puts look k exactly k steps after the
 * start. The remaining tests check the line's wording and the parsing of the delay.
 */
#include "purge/walk_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace agenda {
namespace {

using std::chrono::milliseconds;

// Time moves on by step at every look, the walk's own pace.
class SteppingClock : public MonotonicClock {
 public:
  explicit SteppingClock(milliseconds step) : step_(step) {}
  std::chrono::nanoseconds Now() const override {
    now_ += step_;
    return now_;
  }

 private:
  milliseconds step_;
  mutable std::chrono::nanoseconds now_{0};
};

class RecordingStatusLine : public StatusLine {
 public:
  void Show(std::string_view text) override {
    // Stores its own copy, because Look passes a temporary string that is gone after the call.
    shown.emplace_back(text);
    showing = true;
  }
  void Clear() override { showing = false; }
  std::vector<std::string> shown;
  bool showing = false;
};

struct ProgressCase {
  const char* name;
  milliseconds step;   // time between two looks at the clock
  milliseconds delay;  // before the line shows
  int looks;           // kRecordsPerLook records each
  int draws;           // lines drawn
  int first_look;      // the look that drew the first line (0: none)
};

TEST(WalkProgressTest, ShowsOnlyAfterTheDelayAndRedrawsAFewTimesASecondAtMost) {
  // In the long walk, look 20 reaches 2000 ms and draws; 250 ms needs three more steps of 100 ms,
  // so looks 23, 26 and 29 follow, four draws in all. The fast walk draws at looks 1, 251, 501 and
  // 751.
  const std::vector<ProgressCase> cases = {
      {"short walk", milliseconds(10), milliseconds(2000), 100, 0, 0},
      {"long walk", milliseconds(100), milliseconds(2000), 30, 4, 20},
      {"slow walk, no delay", milliseconds(1000), milliseconds(0), 5, 5, 1},
      {"fast walk, no delay", milliseconds(1), milliseconds(0), 1000, 4, 1},
  };
  constexpr int64_t kMarks = 7;
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingClock clock(c.step);
    RecordingStatusLine line;
    WalkProgress progress(line, clock, c.delay);
    const int64_t total = int64_t{c.looks} * WalkProgress::kRecordsPerLook;
    progress.Start(total);
    for (int64_t record = 0; record < total; ++record) progress.RecordDone(kMarks);
    ASSERT_EQ(static_cast<int>(line.shown.size()), c.draws);
    if (c.draws > 0) {
      // Look k comes k steps after the start, with k * kRecordsPerLook done.
      const int64_t done = int64_t{c.first_look} * WalkProgress::kRecordsPerLook;
      const int64_t running_ms = c.first_look * c.step.count();
      // For the long walk this is 20 * 2048 = 40960 records in 2000 ms, or 20480 records/s.
      EXPECT_EQ(line.shown.front(), ProgressText(done, total, kMarks, done * 1000 / running_ms));
    }
    progress.End();
    EXPECT_FALSE(line.showing);
  }
}

TEST(WalkProgressTest, TextSaysRecordsDoneOfTotalMarksAndRate) {
  EXPECT_EQ(ProgressText(4096, 1000000, 12, 81920),
            "4096 of 1000000 records, 12 marked, 81920 records/s");
  // A preview marks nothing: it counts what it found.
  EXPECT_EQ(ProgressText(4096, 1000000, 12, 81920, ProgressCount::kFound),
            "4096 of 1000000 records, 12 found, 81920 records/s");
}

TEST(WalkProgressTest, APreviewsLineCountsWhatItFound) {
  SteppingClock clock(milliseconds(1));
  RecordingStatusLine line;
  WalkProgress progress(line, clock, milliseconds(0));
  progress.Start(WalkProgress::kRecordsPerLook, ProgressCount::kFound);
  // Exactly one look falls due, at the last record; 1 ms has then passed, enough for a delay of
  // zero.
  for (int32_t record = 0; record < WalkProgress::kRecordsPerLook; ++record) progress.RecordDone(3);
  ASSERT_EQ(line.shown.size(), 1u);
  EXPECT_NE(line.shown.front().find(" 3 found, "), std::string::npos) << line.shown.front();
}

TEST(WalkProgressTest, DelayFromTheEnvironment) {
  struct DelayCase {
    const char* value;
    milliseconds delay;
  };
  // 86400000 is exactly a day and the last value accepted; one more falls back. The ten-digit text
  // is refused by its length before a digit is read.
  const std::vector<DelayCase> cases = {
      {nullptr, kProgressDelay},
      {"", kProgressDelay},
      {"0", milliseconds(0)},
      {"150", milliseconds(150)},
      {"86400000", milliseconds(86400000)},
      {"86400001", kProgressDelay},
      {"abc", kProgressDelay},
      {"-5", kProgressDelay},
      {"12x", kProgressDelay},
      {"1234567890", kProgressDelay},
  };
  for (const DelayCase& c : cases) {
    // A null pointer must not be streamed as text, so the message names it instead.
    EXPECT_EQ(ProgressDelayFrom(c.value), c.delay) << (c.value == nullptr ? "null" : c.value);
  }
}

}  // namespace
}  // namespace agenda
