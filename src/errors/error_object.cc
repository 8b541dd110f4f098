#include "errors/error_object.h"

#include <cstdio>
#include <new>

#include "errors/error_text.h"
#include "platform/heap.h"

namespace agenda {
namespace {

// Both the header and the whole line are DOS strings.
constexpr size_t kMaxText = 255;

void AppendCut(std::string& text, std::string_view part) {
  if (text.size() >= kMaxText) return;
  text.append(part.substr(0, kMaxText - text.size()));
}

}  // namespace

std::string ErrorObject::ComposeReport(int16_t code, std::string_view process,
                                       std::string_view table, std::string_view indexes) {
  char code_field[8];
  int n = std::snprintf(code_field, sizeof code_field, "%3d", static_cast<int>(code));

  std::string header;
  header.reserve(kMaxText);
  AppendCut(header, "Error: ");
  AppendCut(header, std::string_view(code_field, static_cast<size_t>(n)));
  AppendCut(header, " ");
  AppendCut(header, "Process: ");
  AppendCut(header, process);
  AppendCut(header, "           ");  // 11 blanks
  AppendCut(header, "DBF: ");
  AppendCut(header, table);
  AppendCut(header, " ");
  AppendCut(header, indexes);

  // The stored message starts with a blank that the line leaves out, so that
  // "Error:" stands in the same column on every report.
  std::string_view message = ErrorText(code);
  if (!message.empty()) message.remove_prefix(1);

  std::string line;
  line.reserve(kMaxText);
  AppendCut(line, message);
  AppendCut(line, " ");
  AppendCut(line, header);
  return line;
}

void ErrorObject::ReportError(int16_t code, std::string_view process, std::string_view table,
                              std::string_view indexes) {
  if (code == 0) return;
  box_.ShowError(ComposeReport(code, process, table, indexes));
}

std::unique_ptr<ErrorObject> CreateErrorObject(Heap& heap, MessageBox& box) {
  if (heap.MaxAvail() <= ErrorObject::kSize) return nullptr;
  if (!heap.Charge(ErrorObject::kSize)) return nullptr;
  std::unique_ptr<ErrorObject> object(new (std::nothrow) ErrorObject(box));
  if (object == nullptr) {
    heap.Uncharge(ErrorObject::kSize);
    return nullptr;
  }
  object->charged_to_ = &heap;
  return object;
}

ErrorObject::~ErrorObject() {
  if (charged_to_ != nullptr) charged_to_->Uncharge(kSize);
}

}  // namespace agenda
