/*
 * Composes the one-line report of a standard stream's lost output, where closed takes precedence
 * and error_number is then ignored.
 */
#include "purge/lost_output.h"

#include <cstring>

namespace agenda {

std::string LostOutputText(StandardStream stream, bool closed, int error_number,
                           std::string_view program) {
  const std::string name = stream == StandardStream::kOutput ? "standard output" : "standard error";
  std::string text(program);
  if (closed) return text + ": " + name + " was closed: its lines went nowhere\n";
  text += ": write error on " + name;
  // With 0 the line ends at the stream's name, since strerror(0) describes no failure.
  if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
  return text + "\n";
}

}  // namespace agenda
