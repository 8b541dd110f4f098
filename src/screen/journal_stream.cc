/*
 * Decides whether a stream leads to the systemd journal, and marks lines meant for it with a
 * priority. StreamIsJournal takes the device and inode of the stream's descriptor from fstat, and
 * JournalStreamNames compares them with the two numbers parsed from the variable. WithPriority is
 * told the answer by its caller and looks nothing up.
 */
#include "screen/journal_stream.h"

#include <sys/stat.h>

#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace agenda {
namespace {

// A decimal number from *text up to the first non-digit, moving *text past
// it; false for no digit or a number beyond 64 bits.
bool ParseDecimal(const char** text, uint64_t* value) {
  const char* p = *text;
  uint64_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const auto digit = static_cast<uint64_t>(*p - '0');
    // Tested before the multiplication, which would wrap: after 1844674407370955161 a digit 5
    // still fits, and a 6 is refused.
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  if (p == *text) return false;
  *text = p;
  *value = number;
  return true;
}

}  // namespace

bool JournalStreamNames(const char* journal_stream, uint64_t device, uint64_t inode) {
  if (journal_stream == nullptr) return false;
  const char* p = journal_stream;
  uint64_t named_device = 0;
  uint64_t named_inode = 0;
  if (!ParseDecimal(&p, &named_device) || *p != ':') return false;
  ++p;
  // The text must end right after the inode, so "2049:131:0" is refused although both numbers
  // parse.
  if (!ParseDecimal(&p, &named_inode) || *p != '\0') return false;
  return named_device == device && named_inode == inode;
}

bool StreamIsJournal(std::FILE* stream) {
#ifdef _WIN32
  (void)stream;
  return false;
#else
  const char* journal_stream = std::getenv(kJournalStreamVariable);
  if (journal_stream == nullptr) return false;
  const int fd = fileno(stream);
  struct stat status = {};
  if (fd < 0 || fstat(fd, &status) != 0) return false;
  return JournalStreamNames(journal_stream, static_cast<uint64_t>(status.st_dev),
                            static_cast<uint64_t>(status.st_ino));
#endif
}

std::string WithPriority(std::string_view text, LinePriority priority, bool to_journal) {
  if (!to_journal) return std::string(text);
  // The priorities are the single digits 0 to 7.
  std::string prefix = "<0>";
  prefix[1] = static_cast<char>('0' + static_cast<int>(priority));
  std::string prefixed;
  // A prefix waits for a character to follow, so "one\n" gets none after its line break.
  bool line_start = true;
  for (char c : text) {
    if (line_start) prefixed += prefix;
    prefixed += c;
    line_start = c == '\n';
  }
  return prefixed;
}

}  // namespace agenda
