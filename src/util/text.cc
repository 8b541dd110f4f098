/*
 * Stateless helpers for raw bytes and text, with no heap use; TrimRight returns a view into the
 * caller's characters, which must outlive it.
 */
#include "util/text.h"

namespace agenda {

int32_t BytesToLong(const uint8_t* bytes) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more never shifts into an
  // int's sign bit.
  const uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                         uint32_t{bytes[3]} << 24;
  return static_cast<int32_t>(value);  // two's complement
}

uint16_t ZeroTermLength(const uint8_t* bytes) {
  constexpr uint16_t kLimit = 1000;
  uint16_t length = 0;
  while (length < kLimit && bytes[length] != 0) ++length;
  return length;
}

std::string_view TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return text.substr(0, end);
}

ShortString UpperCase(std::string_view text) {
  // The copy keeps at most 255 characters.
  ShortString upper(text);
  char* chars = upper.data();
  for (size_t i = 0; i < upper.size(); ++i) {
    if (chars[i] >= 'a' && chars[i] <= 'z') chars[i] = static_cast<char>(chars[i] - 'a' + 'A');
  }
  return upper;
}

}  // namespace agenda
