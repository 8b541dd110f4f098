#ifndef AGENDA_PLATFORM_STANDARD_DESCRIPTORS_H_
#define AGENDA_PLATFORM_STANDARD_DESCRIPTORS_H_

#include "platform/dos_services.h"

namespace agenda {

// Which of the standard descriptors the program was started without.
struct ClosedStandardDescriptors {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later can receive one of those numbers: a table
// opened on descriptor 1 would take the program's output over its header.
// Call it before anything is opened. *closed receives which were closed:
// what the program writes there now goes nowhere, and must not count as
// written. False when a closed one could not be filled; the program must
// then open no file at all.
bool OpenClosedStandardDescriptors(ClosedStandardDescriptors* closed);

// The standard output and error streams, by descriptor number.
enum class StandardStream { kOutput = 1, kError = 2 };

// What a standard stream writes to, as far as the system tells it.
enum class StreamFile {
  kNone,           // a terminal, a pipe, a device, or a stream that cannot be asked
  kKnown,          // a file on a disk, whose identity is known
  kVolumeUnknown,  // a file on a disk whose index is known, but not its volume
  kUnknown,        // a file on a disk that the system cannot tell apart from others
};

// Which file stream writes to, when that is a file on a disk (whatever the
// redirection that made it so: `>`, `>>` or `1<>`). kKnown: *identity is
// the file's (comparable with DosServices::NameIdentities), on Windows read
// from the handle or else from the file its final path name leads to.
// kVolumeUnknown
// (Wine, for a file that a Linux shell redirected the program's output
// into): identity->file is the file's index, identity->volume 0; a file
// whose index differs is another file, one whose index is the same may be
// it. kUnknown: nothing of *identity is set; the file may be any.
StreamFile StandardStreamFile(StandardStream stream, FileIdentity* identity);

}  // namespace agenda

#endif  // AGENDA_PLATFORM_STANDARD_DESCRIPTORS_H_
