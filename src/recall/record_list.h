#ifndef AGENDA_RECALL_RECORD_LIST_H_
#define AGENDA_RECALL_RECORD_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace agenda {

// Records first to last, both included, 1 <= first <= last.
struct RecordRange {
  int32_t first = 0;
  int32_t last = 0;
};

// The records a recall was given, as it takes them: in ascending order,
// each once. A record named twice (4 4, 3-5 4) is one record of the list.
struct RecordList {
  // Ascending, apart: no two overlap or touch.
  std::vector<RecordRange> ranges;
  // How many namings beyond the first the list dropped.
  int64_t duplicates = 0;

  // The number of records in the list.
  int64_t Count() const;
};

// Reads the record arguments: each a record number N (1 to 2147483647, in
// decimal digits only) or a range A-B with A <= B. False, with *problem
// saying what was wrong in a usage error's words (naming the argument),
// for an argument that is neither, for 0, for a range that runs backwards,
// and for an empty list.
bool ParseRecordList(const std::vector<std::string>& arguments, RecordList* list,
                     std::string* problem);

}  // namespace agenda

#endif  // AGENDA_RECALL_RECORD_LIST_H_
