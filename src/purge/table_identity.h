#ifndef AGENDA_PURGE_TABLE_IDENTITY_H_
#define AGENDA_PURGE_TABLE_IDENTITY_H_

#include <string_view>

#include "file/table_file.h"
#include "platform/dos_services.h"

namespace agenda {

// Which file the table is, as the program's own output and the end of a run
// need to know it: a line of ours must never land in the table or its memo
// file, and a count must never stand for a table the run did not have open.

// True when standard output or standard error writes into the file that
// table_name or memo_name leads to now (DOS names, found as an open finds
// them: ignoring letter case), through any redirection, `>`, `>>` or `1<>`.
// The program must then write nothing more on that stream and end with
// kExitFailure; this has said why on the other stream already, unless both
// go into the table or its memo file, where nothing can be said. A stream
// into a file on a disk that the system cannot tell apart from the table
// (StandardStreamFile: the same index on an unknown volume, or nothing
// known) counts as into the table. Opens no file. False where neither
// does, or where the services cannot tell the table's file. The line starts
// with program's name.
bool RefuseOutputIntoTable(DosServices& dos, std::string_view table_name,
                           std::string_view memo_name, std::string_view program);

// True when file's name no longer leads to the file its handle has open:
// the table was renamed over (an editor saving by write-and-rename), moved
// away or removed while it was open, or another file now matches its name
// ignoring case. False while it does, or where the services cannot tell.
bool NameLeadsElsewhere(DosServices& dos, const DBFFile& file);

}  // namespace agenda

#endif  // AGENDA_PURGE_TABLE_IDENTITY_H_
