#ifndef AGENDA_TABLE_NAME_CLASH_H_
#define AGENDA_TABLE_NAME_CLASH_H_

#include <string>
#include <string_view>

#include "platform/dos_services.h"

namespace agenda {

// One name, one file. A DOS name is matched ignoring letter case, and a
// directory may hold several files that it matches (a Linux share, Wine,
// per-directory case sensitivity): none of them is then the table, every
// open of the name is refused with 5, and the program must say why before
// anything is touched.

// The line that refuses name (a DOS name, shown in upper case as DOS shows
// it: AGENDAS.DBF) where it matches more than one file: each file's name in
// double quotes, so that blanks in them show. Empty where name matches one file or
// none. Opens nothing.
std::string AmbiguousNameLine(DosServices& dos, std::string_view name);

}  // namespace agenda

#endif  // AGENDA_TABLE_NAME_CLASH_H_
