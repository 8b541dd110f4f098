/*
 * Formats one record into a fixed 80-byte buffer: the constructor lays out number, flag and fields
 * from left to right, and Append drops what no longer fits, so no step can overrun it.
 */
#include "purge/preview_line.h"

namespace agenda {

PreviewLine::PreviewLine(int32_t number, int number_width, const uint8_t* record,
                         const FieldDescriptor* fields, int16_t count) {
  char digits[16];
  int used = 0;
  // Record numbers are counted from 1, so there is no sign to show.
  uint32_t rest = number > 0 ? static_cast<uint32_t>(number) : 0;
  // Digits come out lowest first: 12 is stored as 2, 1 and copied out backwards. The do-while
  // gives 0 its one digit.
  do {
    digits[used++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (int pad = used; pad < number_width && length_ < kPreviewColumns; ++pad) Append(' ');
  while (used > 0) Append(digits[--used]);
  Append(' ');
  AppendShown(record[0]);
  for (int16_t i = 0; i < count && length_ < kPreviewColumns; ++i) {
    Append(' ');
    const FieldDescriptor& field = fields[i];
    for (uint32_t b = 0; b < field.Width && length_ < kPreviewColumns; ++b) {
      AppendShown(record[field.Position + b]);
    }
  }
  while (length_ > 0 && text_[length_ - 1] == ' ') --length_;
}

void PreviewLine::Append(char c) {
  if (length_ < kPreviewColumns) text_[length_++] = c;
}

void PreviewLine::AppendShown(uint8_t byte) {
  Append(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?');
}

int DecimalWidth(int32_t n) {
  int width = 1;
  // Needs 64 bits: for 2147483647 the limit reaches 10000000000, past int32_t.
  for (int64_t limit = 10; limit <= n; limit *= 10) ++width;
  return width;
}

}  // namespace agenda
