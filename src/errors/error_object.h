#ifndef AGENDA_ERRORS_ERROR_OBJECT_H_
#define AGENDA_ERRORS_ERROR_OBJECT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "screen/message_box.h"

namespace agenda {

class Heap;

// The report object: composes the one-line report of a failure and shows it
// in the error box. Borrows the box, which must outlive it.
class ErrorObject {
 public:
  // The size the heap is charged for the object.
  static constexpr uint32_t kSize = 8;

  // An object charged to no heap.
  explicit ErrorObject(MessageBox& box) : box_(box) {}
  // Gives back the charge CreateErrorObject took.
  ~ErrorObject();
  ErrorObject(const ErrorObject&) = delete;
  ErrorObject& operator=(const ErrorObject&) = delete;

  // Shows the report of code (nothing for 0) and returns once the box was
  // acknowledged.
  void ReportError(int16_t code, std::string_view process, std::string_view table,
                   std::string_view indexes);

  // The line ReportError shows: the message (ErrorText without its leading
  // blank), one blank, then "Error: ", the code right-aligned in 3,
  // " Process: ", process, 11 blanks, "DBF: ", table, " ", indexes; at most
  // 255 characters.
  static std::string ComposeReport(int16_t code, std::string_view process, std::string_view table,
                                   std::string_view indexes);

 private:
  friend std::unique_ptr<ErrorObject> CreateErrorObject(Heap& heap, MessageBox& box);

  MessageBox& box_;
  Heap* charged_to_ = nullptr;  // the heap that holds kSize for it, if any
};

// What start-up prints when there is no room for the ErrorObject.
inline constexpr std::string_view kNoMemoryForErrorObject =
    "Memory Allocation Error Opening Error Object...";

// Start-up of the error module: when the heap's largest free block is more
// than 8 bytes, charges it and returns the run's ErrorObject, which gives the
// charge back when it goes. Otherwise returns nullptr, charging and creating
// nothing: the caller prints kNoMemoryForErrorObject and ends. Borrows heap
// and box, which must outlive the object.
std::unique_ptr<ErrorObject> CreateErrorObject(Heap& heap, MessageBox& box);

}  // namespace agenda

#endif  // AGENDA_ERRORS_ERROR_OBJECT_H_
