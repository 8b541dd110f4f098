#include "screen/line_output.h"

#include <cerrno>

namespace agenda {

bool LineOutput::Write(std::string_view line) {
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
  note(std::fwrite(line.data(), 1, line.size(), stream_) == line.size());
  note(std::fputc('\n', stream_) != EOF);
  note(std::fflush(stream_) == 0);
  if (whole) return true;
  if (!write_failed_) write_error_ = error;
  write_failed_ = true;
  std::clearerr(stream_);
  return false;
}

}  // namespace agenda
