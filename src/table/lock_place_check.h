#ifndef AGENDA_TABLE_LOCK_PLACE_CHECK_H_
#define AGENDA_TABLE_LOCK_PLACE_CHECK_H_

#include <string>
#include <string_view>

#include "platform/dos_services.h"
#include "platform/lock_place.h"

namespace agenda {

// The environment variable by which an administrator who knows that no
// other machine uses the table lets a run go on where its locks stay on this
// machine. Only the value "1" does.
inline constexpr char kLocalLocksVariable[] = "AGENDA_PURGE_LOCAL_LOCKS";

// True when value, the variable's (nullptr when it is not set), is "1".
bool LocalLocksAllowed(const char* value);

// What a run does about where its locks are kept: whether it goes on, and
// the line it prints about it first (empty: none).
struct LockPlaceVerdict {
  bool go_on = true;
  std::string line;
};

// The verdict on place, where file ("AGENDAS.DBF", "AGENDAS.DBT") lies, for
// a purge (preview false) or a preview, allowed saying whether
// kLocalLocksVariable lets a purge go on. Locks every station meets: go on,
// no line. Otherwise a purge is refused with a line that names the file and
// its file system and says what to do (where to run program, the name of
// the command that runs: agenda-purge, agenda-recall), or, allowed, goes on
// saying so; a
// preview, which writes nothing, goes on saying that it keeps no station out.
LockPlaceVerdict JudgeLockPlace(std::string_view file, const LockPlace& place, bool preview,
                                bool allowed, std::string_view program);

// The check a run makes before it opens the table file table for sharing,
// and the memo file memo with it when the table declares memos (its version
// byte, read through an open in open_mode): asks dos where each file's locks
// are kept, each judged by the mount the file itself lies on (a memo file
// that is a symbolic link onto another mount, by that mount), and answers
// the first verdict that has a line (the caller prints it), or else one
// that goes on with none. A file the services cannot open or look at (a memo file that
// is missing) goes on: the open that follows reports what is wrong with it.
// program names the command in the line, as JudgeLockPlace takes it.
LockPlaceVerdict CheckLockPlace(DosServices& dos, std::string_view table, std::string_view memo,
                                uint8_t open_mode, bool preview, bool allowed,
                                std::string_view program);

}  // namespace agenda

#endif  // AGENDA_TABLE_LOCK_PLACE_CHECK_H_
