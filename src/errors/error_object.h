#ifndef AGENDA_ERRORS_ERROR_OBJECT_H_
#define AGENDA_ERRORS_ERROR_OBJECT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/message_box.h"

namespace agenda {

class Heap;

// The single report object: composes the one-line report of a failure and
// shows it in the error box. Borrows the box, which must outlive it.
class ErrorObject {
 public:
  // The size the heap is charged for the object.
  static constexpr uint32_t kSize = 8;

  explicit ErrorObject(MessageBox& box) : box_(box) {}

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
  MessageBox& box_;
};

// What start-up prints when there is no room for the ErrorObject.
inline constexpr std::string_view kNoMemoryForErrorObject =
    "Memory Allocation Error Opening Error Object...";

// Start-up of the error module: when the heap's largest free block is more
// than 8 bytes, charges it and creates the single ErrorObject (reached with
// TheErrorObject) and returns true. Otherwise returns false, charging and
// creating nothing: the caller prints kNoMemoryForErrorObject and ends.
// Borrows box, which must outlive the object. A second call replaces the
// object without giving back the first charge (call DestroyErrorObject first).
bool CreateErrorObject(Heap& heap, MessageBox& box);

// The single ErrorObject; nullptr before CreateErrorObject succeeded.
ErrorObject* TheErrorObject();

// Drops the single ErrorObject and gives its 8 bytes back to heap, which
// must be the heap it was charged to (tests that run start-up more than once).
// Does nothing when there is none.
void DestroyErrorObject(Heap& heap);

}  // namespace agenda

#endif  // AGENDA_ERRORS_ERROR_OBJECT_H_
