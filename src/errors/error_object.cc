/*
 * Turns a failure code and its surroundings into one line of text, shows that line in the box, and
 * keeps a small list of what was shown. ReportError drops code 0, then asks ShownBefore, and goes
 * on to compose the line around ErrorText's message only when that answers false.
 * CreateErrorObject takes a charge from the heap that the destructor gives back.
 */
#include "errors/error_object.h"

#include <cstdio>
#include <new>
#include <string>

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
                                       std::string_view table, std::string_view indexes,
                                       int32_t record) {
  char code_field[8];
  // At least three places, more when needed: 2 gives two blanks and the digit, -100 all four
  // characters; even -32768 leaves room for the terminator.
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
  if (record > 0) {
    if (!indexes.empty()) AppendCut(header, " ");
    AppendCut(header, "Record: ");
    AppendCut(header, std::to_string(record));
  }

  // The stored message starts with a blank that the line leaves out, so that
  // "Error:" stands in the same column on every report.
  std::string_view message = ErrorText(code);
  // ErrorText answers empty for code 0, where there is no blank to drop.
  if (!message.empty()) message.remove_prefix(1);

  std::string line;
  line.reserve(kMaxText);
  AppendCut(line, message);
  AppendCut(line, " ");
  // The header comes last, so the cut at 255 costs its tail: after 39 characters of message and
  // blank, at most 216 of it remain.
  AppendCut(line, header);
  return line;
}

bool ErrorObject::ShownBefore(int16_t code, std::string_view process) {
  // Names that agree in their first 30 characters count as one kind, as that is all a Kind can
  // hold.
  process = process.substr(0, sizeof(Kind::process));
  for (size_t i = 0; i < shown_count_; ++i) {
    const Kind& kind = shown_[i];
    if (kind.code == code && std::string_view(kind.process, kind.process_length) == process) {
      return true;
    }
  }
  if (shown_count_ < shown_.size()) {
    Kind& kind = shown_[shown_count_++];
    kind.code = code;
    kind.process_length = static_cast<uint8_t>(process.size());
    process.copy(kind.process, process.size());
  }
  return false;
}

void ErrorObject::ReportError(int16_t code, std::string_view process, std::string_view table,
                              std::string_view indexes, int32_t record) {
  if (code == 0) return;
  if (ShownBefore(code, process)) return;
  box_.ShowError(ComposeReport(code, process, table, indexes, record));
}

std::unique_ptr<ErrorObject> CreateErrorObject(Heap& heap, MessageBox& box) {
  if (heap.MaxAvail() <= ErrorObject::kSize) return nullptr;
  if (!heap.Charge(ErrorObject::kSize)) return nullptr;
  std::unique_ptr<ErrorObject> object(new (std::nothrow) ErrorObject(box));
  if (object == nullptr) {
    // No object exists whose destructor could return the charge, so it goes back here.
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
