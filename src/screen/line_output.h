#ifndef AGENDA_SCREEN_LINE_OUTPUT_H_
#define AGENDA_SCREEN_LINE_OUTPUT_H_

#include <cstdio>
#include <string_view>

#include "screen/journal_stream.h"

namespace agenda {

// Whole lines to one of the program's standard streams, each flushed at
// once, remembering whether any did not arrive whole (a full disk,
// /dev/full, a file size limit, a closed pipe): the run goes on, since its
// marks are on disk either way, but it must not end as a success, and the
// other stream says why. A line for standard error is written after
// whatever the program put on standard output before it, so that a log
// holding both keeps their order.
class LineOutput {
 public:
  // stream is borrowed and must outlive this object. journal: the stream is
  // the journal (StreamIsJournal), and each line carries its priority.
  explicit LineOutput(std::FILE* stream, bool journal = false)
      : stream_(stream), journal_(journal) {}

  // Writes line and a line break; false when they did not arrive whole. The
  // stream's error state is cleared again, so that the next line is tried.
  bool Write(std::string_view line, LinePriority priority = LinePriority::kError);

  // True once any line was written, whether it arrived or not.
  bool WroteAny() const { return wrote_any_; }
  // True once a line, or its line break, was not written whole.
  bool WriteFailed() const { return write_failed_; }
  // The error (errno) of the first line not written whole; 0 before one.
  int WriteError() const { return write_error_; }

 private:
  std::FILE* stream_;
  bool journal_;  // each line starts with its priority
  bool wrote_any_ = false;
  bool write_failed_ = false;
  int write_error_ = 0;
};

}  // namespace agenda

#endif  // AGENDA_SCREEN_LINE_OUTPUT_H_
