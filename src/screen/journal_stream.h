#ifndef AGENDA_SCREEN_JOURNAL_STREAM_H_
#define AGENDA_SCREEN_JOURNAL_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace agenda {

// The priority of a line on standard error as the journal reads it, from
// "<N>" in front of the line (sd-daemon's SD_ERR and SD_WARNING), so that
// "journalctl -p err" finds a run that failed. A line without one is logged
// at the service's default level (info).
enum class LinePriority { kError = 3, kWarning = 4 };

// The variable systemd sets, "DEVICE:INODE" in decimal, for a service whose
// standard output or error is a stream to the journal.
inline constexpr char kJournalStreamVariable[] = "JOURNAL_STREAM";

// Whether journal_stream (the variable's value; null when it is not set)
// names the file of that device and inode. Anything but two decimal numbers
// with a colon between names nothing.
bool JournalStreamNames(const char* journal_stream, uint64_t device, uint64_t inode);

// Whether stream writes to the journal: JOURNAL_STREAM names the file its
// descriptor is open on. A program started by a service inherits the
// variable but may have its standard error elsewhere (a redirection, a
// pipe), which the device and inode tell apart. Always false on Windows.
bool StreamIsJournal(std::FILE* stream);

// text with "<N>" (the priority) in front of each of its lines when
// to_journal; text unchanged otherwise.
std::string WithPriority(std::string_view text, LinePriority priority, bool to_journal);

}  // namespace agenda

#endif  // AGENDA_SCREEN_JOURNAL_STREAM_H_
