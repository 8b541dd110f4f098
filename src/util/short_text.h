#ifndef AGENDA_UTIL_SHORT_TEXT_H_
#define AGENDA_UTIL_SHORT_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace agenda {

// A length-prefixed text of at most Capacity characters (Capacity <= 255),
// held in place: no heap. Assigning or appending keeps what fits and cuts
// the rest, as a DOS string of that capacity does.
template <size_t Capacity>
class ShortText {
  static_assert(Capacity >= 1 && Capacity <= 255);

 public:
  ShortText() = default;
  ShortText(std::string_view text) { Assign(text); }  // NOLINT: converts like a DOS string

  void Assign(std::string_view text) {
    length_ = static_cast<uint8_t>(text.size() < Capacity ? text.size() : Capacity);
    if (length_ > 0) std::memcpy(chars_, text.data(), length_);
  }
  void Append(std::string_view text) {
    size_t room = Capacity - length_;
    size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(chars_ + length_, text.data(), n);
    length_ = static_cast<uint8_t>(length_ + n);
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  void Clear() { length_ = 0; }

  std::string_view view() const { return std::string_view(chars_, length_); }
  size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  static constexpr size_t capacity() { return Capacity; }
  const char* data() const { return chars_; }
  char* data() { return chars_; }
  // Sets the length after writing through data(); n is cut to Capacity.
  void SetLength(size_t n) { length_ = static_cast<uint8_t>(n < Capacity ? n : Capacity); }
  char operator[](size_t i) const { return chars_[i]; }

  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }

 private:
  uint8_t length_ = 0;
  // Left uninitialised: only the first length_ bytes are ever read, and a
  // conversion builds several of these per field of every record.
  char chars_[Capacity];
};

// The general DOS string: up to 255 characters.
using ShortString = ShortText<255>;

}  // namespace agenda

#endif  // AGENDA_UTIL_SHORT_TEXT_H_
