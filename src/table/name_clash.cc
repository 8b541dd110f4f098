/*
 * Builds the refusal line out of the names NameClashes reports, and an empty string when it
 * reports none.
 */
#include "table/name_clash.h"

#include <vector>

namespace agenda {

std::string AmbiguousNameLine(DosServices& dos, std::string_view name) {
  const std::vector<std::string> clashes = dos.NameClashes(name);
  if (clashes.empty()) return {};
  std::string line;
  // Raises ASCII letters only; other bytes pass unchanged.
  for (const char c : name) line += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  line += " matches more than one file:";
  for (const std::string& clash : clashes) line += " \"" + clash + "\"";
  return line + "; none was touched.";
}

}  // namespace agenda
