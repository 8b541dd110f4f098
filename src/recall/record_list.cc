/*
 * Turns record arguments into a sorted list of separate ranges. The arguments are parsed and
 * checked in the order given, and the first bad one ends the reading with its problem. Sorting and
 * merging start after the last argument has passed, so a refusal leaves the caller's ranges and
 * duplicate count as they were.
 */
#include "recall/record_list.h"

#include <algorithm>
#include <string_view>

#include "purge/command_line.h"

namespace agenda {
namespace {

constexpr int64_t kLargestRecord = 2147483647;

// A record number of decimal digits; false for anything else, 0 included
// (*number then says 0 for a 0 and -1 for what is no number at all).
bool ParseRecord(std::string_view text, int64_t* number) {
  *number = -1;
  // Ten digits are as many as the largest record number has, and they keep value well inside 64
  // bits. Leading zeros count too: 0007 is read as 7, but eleven digits are refused whatever their
  // value.
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *number = value;
  return value >= 1 && value <= kLargestRecord;
}

// The problem of an argument whose number number (as ParseRecord left it) was refused.
std::string NumberProblem(int64_t number, const std::string& argument) {
  if (number == 0) return "records count from 1: " + QuotedArgument(argument);
  if (number > kLargestRecord) {
    return "a record number is at most 2147483647: " + QuotedArgument(argument);
  }
  return "not a record number or a range A-B: " + QuotedArgument(argument);
}

}  // namespace

int64_t RecordList::Count() const {
  int64_t count = 0;
  for (const RecordRange& range : ranges) count += int64_t{range.last} - range.first + 1;
  return count;
}

bool ParseRecordList(const std::vector<std::string>& arguments, RecordList* list,
                     std::string* problem) {
  if (arguments.empty()) {
    *problem = "no record given";
    return false;
  }
  std::vector<RecordRange> named;
  int64_t named_count = 0;
  for (const std::string& argument : arguments) {
    const std::string_view text = argument;
    // The first dash splits the argument: 1-2-3 leaves "2-3" as the upper end and -3 an empty
    // lower end, and ParseRecord refuses both.
    const size_t dash = text.find('-');
    int64_t first = 0;
    int64_t last = 0;
    if (dash == std::string_view::npos) {
      if (!ParseRecord(text, &first)) {
        *problem = NumberProblem(first, argument);
        return false;
      }
      last = first;
    } else {
      if (!ParseRecord(text.substr(0, dash), &first)) {
        *problem = NumberProblem(first, argument);
        return false;
      }
      if (!ParseRecord(text.substr(dash + 1), &last)) {
        *problem = NumberProblem(last, argument);
        return false;
      }
      if (last < first) {
        *problem = "a range runs upwards, A-B with A at most B: " + QuotedArgument(argument);
        return false;
      }
    }
    named.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last)});
    named_count += last - first + 1;
  }
  // Ascending starts let the merge below compare each range with the last one kept and no other.
  std::sort(named.begin(), named.end(),
            [](const RecordRange& a, const RecordRange& b) { return a.first < b.first; });
  list->ranges.clear();
  for (const RecordRange& range : named) {
    // 64 bits: a range ending at the largest number touches nothing after it.
    if (!list->ranges.empty() && int64_t{range.first} <= int64_t{list->ranges.back().last} + 1) {
      // The larger end stays, as a range may lie inside the one before: 3-8 followed by 4-4
      // remains 3-8.
      list->ranges.back().last = std::max(list->ranges.back().last, range.last);
    } else {
      list->ranges.push_back(range);
    }
  }
  // For 3-5 and 4, 3 + 1 = 4 records were named and 3 are held, so 1 is a duplicate.
  list->duplicates = named_count - list->Count();
  return true;
}

}  // namespace agenda
