#ifndef AGENDA_PLATFORM_STANDARD_DESCRIPTORS_H_
#define AGENDA_PLATFORM_STANDARD_DESCRIPTORS_H_

namespace agenda {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later can receive one of those numbers: a table
// opened on descriptor 1 would take the program's output over its header.
// Call it before anything is opened. False when a closed one could not be
// filled; the program must then open no file at all.
bool OpenClosedStandardDescriptors();

}  // namespace agenda

#endif  // AGENDA_PLATFORM_STANDARD_DESCRIPTORS_H_
