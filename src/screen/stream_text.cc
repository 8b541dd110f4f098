/*
 * Flushes even after a short write, and succeeds only if both steps do.
 */
#include "screen/stream_text.h"

namespace agenda {

bool WriteStreamText(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace agenda
