#ifndef AGENDA_PURGE_PREVIEW_LINE_H_
#define AGENDA_PURGE_PREVIEW_LINE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "file/table_file.h"

namespace agenda {

// The width of a preview line: one line of an 80-column screen.
inline constexpr size_t kPreviewColumns = 80;

// One record a run would mark, as the preview lists it: the record number
// right-aligned in number_width, a blank, the deletion flag as stored (a
// blank for a live record, "*" for one marked already), then each field's
// stored bytes at their full width, one blank before each, as many as fit
// in kPreviewColumns; the last one shown is cut there, and trailing blanks
// go. A byte that is not printable ASCII shows as "?": the line must never
// become a control sequence to the terminal. The text lives in the object,
// which formats without allocating.
class PreviewLine {
 public:
  // record: the record's stored bytes (flag first), as long as the fields
  // say (count descriptors from fields, each inside the record).
  PreviewLine(int32_t number, int number_width, const uint8_t* record,
              const FieldDescriptor* fields, int16_t count);

  // Valid while the object lives.
  std::string_view text() const { return std::string_view(text_.data(), length_); }

 private:
  void Append(char c);
  void AppendShown(uint8_t byte);

  std::array<char, kPreviewColumns> text_{};
  size_t length_ = 0;
};

// The number of decimal digits of n (at least 1): the width that aligns the
// record numbers of a table of n records.
int DecimalWidth(int32_t n);

}  // namespace agenda

#endif  // AGENDA_PURGE_PREVIEW_LINE_H_
