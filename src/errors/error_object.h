#ifndef AGENDA_ERRORS_ERROR_OBJECT_H_
#define AGENDA_ERRORS_ERROR_OBJECT_H_

#include <array>
#include <cstddef>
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

  // Shows the report of code (nothing for 0) about record (0: none) and
  // returns once the box was acknowledged. One report of each kind (code
  // and process) a run: a failure of a kind already reported is not shown
  // again, since the run names every record it failed on in its closing
  // line, and nobody should acknowledge a box per record of a full disk.
  void ReportError(int16_t code, std::string_view process, std::string_view table,
                   std::string_view indexes, int32_t record = 0);

  // The line ReportError shows: the message (ErrorText without its leading
  // blank), one blank, then "Error: ", the code right-aligned in 3,
  // " Process: ", process, 11 blanks, "DBF: ", table, " ", indexes, and for
  // a record above 0 "Record: " and its number (after a blank when indexes
  // is not empty); at most 255 characters.
  static std::string ComposeReport(int16_t code, std::string_view process, std::string_view table,
                                   std::string_view indexes, int32_t record = 0);

  // The kinds of report a run keeps apart; beyond them every report shows.
  static constexpr size_t kKindsKept = 8;

 private:
  friend std::unique_ptr<ErrorObject> CreateErrorObject(Heap& heap, MessageBox& box);

  // A kind of report shown already: its code and process name. Fixed, so
  // that a report needs no memory.
  struct Kind {
    int16_t code = 0;
    uint8_t process_length = 0;
    char process[30] = {};
  };
  // True when a report of code and process was shown already; otherwise
  // notes it (while there is room) and answers false.
  bool ShownBefore(int16_t code, std::string_view process);

  MessageBox& box_;
  Heap* charged_to_ = nullptr;  // the heap that holds kSize for it, if any
  std::array<Kind, kKindsKept> shown_{};
  size_t shown_count_ = 0;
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
