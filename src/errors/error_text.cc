/*
 * Maps a code to a fixed-width message held in tables that are built at compile time. The plain
 * texts stand in kMessages and kRanges; Store pads each to 39 characters, and StoreAll keeps the
 * padded copies at the index of their source entry. ErrorText searches kMessages first, then takes
 * 0 out, then tries kRanges and at last the unknown text, so an exact message wins over the range
 * around it.
 */
#include "errors/error_text.h"

#include <array>
#include <cstddef>

namespace agenda {
namespace {

struct Message {
  int16_t code;
  std::string_view text;
};

// Every code with a message of its own, in ascending order. The texts are
// part of the system's interface, letter for letter.
constexpr Message kMessages[] = {
    {-1, "Operation Failed"},
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Open Files"},
    {5, "File Access Denied"},
    {6, "Invalid File Handle"},
    {12, "Invalid File Access Code"},
    {15, "Invalid Drive Number"},
    {16, "Cannot Remove Current Directory"},
    {17, "Cannot Rename Across Drives"},
    {100, "Disk Read Error"},
    {101, "Disk Write Error"},
    {102, "File Not Assigned"},
    {103, "File Not Open"},
    {104, "File Not Open For Input"},
    {105, "File Not Open For Output"},
    {106, "Invalid Numeric Format"},
    {150, "Disk Is Write-Protected"},
    {151, "Unknown Unit"},
    {152, "Drive Not Ready"},
    {153, "Unknown Command"},
    {154, "CRC Error In Data"},
    {155, "Bad Drive Request Structure Length"},
    {156, "Disk Seek Error"},
    {157, "Unknown Media Type"},
    {158, "Sector Not Found"},
    {159, "Printer Out Of Paper"},
    {160, "Device Write Fault"},
    {161, "Device Read Fault"},
    {200, "Division By Zero"},
    {201, "Range Check Error"},
    {202, "Stack Overflow Error"},
    {203, "Heap Overflow Error"},
    {204, "Invalid Pointer Operation"},
    {205, "Floating Point Overflow"},
    {206, "Floating Point Underflow"},
    {207, "Invalid Floating Point Operation"},
    {501, "Invalid Operation"},
    {502, "End of File Reached"},
    {503, "Number of Fields Out of Range for DBF"},
    {504, "Invalid Field Name or Type"},
    {505, "Value of ID for Properly Opened File"},
    {506, "DBF File Not properly Opened"},
    {507, "General Error Condition"},
    {508, "File not in .DBF format"},
    {509, "File not in .NDX format"},
    {510, "Key not found or .NDX file empty"},
    {511, "Key not found, but next was located"},
    {512, "At end of index file"},
    {513, "At top of index file"},
    {514, "Memory Allocation Error"},
    {515, "Not Found"},
    {516, "File not in .DBT format or corrupt"},
    {517, "Error with expression in evaluate"},
    {518, "NDX File Not properly Opened"},
    {519, "DBT File Not properly Opened"},
    {520, "Record meeting condition Reached"},
    {521, "Illegal character in field name"},
    {522, "Field type must be MCNL or D"},
    {523, "DField width out of range"},
    {524, "Number of decimal placs out of range"},
    {525, "No match on join field"},
    {526, "Record number out of range"},
    {540, "File/record locked"},
    {541, "File/record locked by self"},
    {542, "Rec locked by self"},
    {543, "DBF locked by self"},
    {544, "NrRecs bytes locked by self"},
    {545, "File/record never locked by self"},
    {546, "File/record not locked"},
    {547, "Illegal locking action"},
    {548, "Maximum number of indexes open"},
};

// Codes without a message of their own, by range; the bounds are inclusive.
struct Range {
  int16_t first;
  int16_t last;
  std::string_view text;
};

// Looked at only after kMessages: 106 has its own text, while 107 becomes "I/O Error". Negative
// codes, 0 and codes from 256 up lie outside.
constexpr Range kRanges[] = {
    {1, 99, "DOS Error"},
    {100, 149, "I/O Error"},
    {150, 199, "Critical Error"},
    {200, 255, "Fatal Error"},
};

// Codes that neither a message nor a range covers. The report line carries
// the code itself, so this only has to say that the code has no name.
constexpr std::string_view kUnknownText = "Unknown Error";

using Stored = std::array<char, kErrorTextWidth>;

// One blank, the message, blanks up to the full width.
constexpr Stored Store(std::string_view text) {
  Stored stored{};
  for (char& c : stored) c = ' ';
  // The text starts at index 1: 23 characters fill 1 to 23 and leave 24 to 38 blank. A text of
  // more than 38 would run past the array, which FitsAndAscends rules out beforehand.
  for (size_t i = 0; i < text.size(); ++i) stored[i + 1] = text[i];
  return stored;
}

// Runs at compile time, so a table edit that breaks a rule stops the build. The length limit is 39
// - 2 = 37, which the text of 503 meets exactly.
constexpr bool FitsAndAscends() {
  for (size_t i = 0; i < std::size(kMessages); ++i) {
    if (kMessages[i].text.empty() || kMessages[i].text.size() > kErrorTextWidth - 2) return false;
    // Strictly ascending, which the binary search in ErrorText depends on; a duplicate code fails
    // too.
    if (i > 0 && kMessages[i - 1].code >= kMessages[i].code) return false;
  }
  for (const Range& range : kRanges) {
    if (range.text.size() > kErrorTextWidth - 2) return false;
  }
  return kUnknownText.size() <= kErrorTextWidth - 2;
}
static_assert(FitsAndAscends(), "every message leaves room for a blank on each side");

// Serves both tables: N comes from the array itself, and text_of picks the text out of either
// struct.
template <size_t N, typename T, typename F>
constexpr std::array<Stored, N> StoreAll(const T (&entries)[N], F text_of) {
  std::array<Stored, N> stored{};
  for (size_t i = 0; i < N; ++i) stored[i] = Store(text_of(entries[i]));
  return stored;
}

constexpr auto kStoredMessages = StoreAll(kMessages, [](const Message& m) { return m.text; });
constexpr auto kStoredRanges = StoreAll(kRanges, [](const Range& r) { return r.text; });
constexpr Stored kStoredUnknown = Store(kUnknownText);

// Hands out a view without copying, so give it only the static tables; a local Stored would leave
// the view dangling.
std::string_view View(const Stored& stored) { return {stored.data(), stored.size()}; }

}  // namespace

std::string_view ErrorText(int16_t code) {
  size_t low = 0;
  size_t high = std::size(kMessages);
  // Finds the first entry whose code is not below the wanted one. For 33 it stops at index 10,
  // code 100, which does not match, and the range 1 to 99 then gives "DOS Error".
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (kMessages[mid].code < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // A code above 548, such as 600, leaves low at the table's size, so the bound is tested before
  // the entry is read.
  if (low < std::size(kMessages) && kMessages[low].code == code) {
    return View(kStoredMessages[low]);
  }
  // Must come before the fallback, or 0, which no range covers, would read "Unknown Error".
  if (code == 0) return {};
  for (size_t i = 0; i < std::size(kRanges); ++i) {
    if (code >= kRanges[i].first && code <= kRanges[i].last) return View(kStoredRanges[i]);
  }
  return View(kStoredUnknown);
}

}  // namespace agenda
