#include "purge/lost_output.h"

#include <cstring>

#include "purge/command_line.h"

namespace agenda {

std::string LostOutputText(bool output_closed, int error_number) {
  std::string text(kProgramName);
  if (output_closed) return text + ": standard output was closed: its lines went nowhere\n";
  text += ": write error on standard output";
  if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
  return text + "\n";
}

}  // namespace agenda
