#include "screen/line_output.h"

#include <cerrno>
#include <string>

namespace agenda {

bool LineOutput::Write(std::string_view line, LinePriority priority) {
  if (stream_ != stdout) std::fflush(stdout);
  wrote_any_ = true;
  // The first step that fails names the error: an unbuffered stream fails at
  // the text itself, a buffered one at the flush.
  int error = 0;
  bool whole = true;
  const auto note = [&](bool done) {
    if (!done && whole) error = errno;
    whole = whole && done;
  };
  const std::string text = WithPriority(line, priority, journal_);
  note(std::fwrite(text.data(), 1, text.size(), stream_) == text.size());
  note(std::fputc('\n', stream_) != EOF);
  note(std::fflush(stream_) == 0);
  if (whole) return true;
  if (!write_failed_) write_error_ = error;
  write_failed_ = true;
  std::clearerr(stream_);
  return false;
}

}  // namespace agenda
