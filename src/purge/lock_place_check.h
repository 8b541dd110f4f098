#ifndef AGENDA_PURGE_LOCK_PLACE_CHECK_H_
#define AGENDA_PURGE_LOCK_PLACE_CHECK_H_

#include <string>
#include <string_view>

#include "platform/dos_services.h"
#include "platform/lock_place.h"
#include "screen/console.h"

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

// The verdict on place for a purge (preview false) or a preview, allowed
// saying whether kLocalLocksVariable lets a purge go on. Locks every station
// meets: go on, no line. Otherwise a purge is refused with a line that names
// the file system and says what to do, or, allowed, goes on saying so; a
// preview, which writes nothing, goes on saying that it keeps no station out.
LockPlaceVerdict JudgeLockPlace(const LockPlace& place, bool preview, bool allowed);

// The check a run makes before it opens the table file name for sharing:
// asks dos where its locks are kept, prints the verdict's line on console and
// answers whether the run goes on. A name the services cannot look at goes
// on: the open that follows reports what is wrong with it.
bool CheckLockPlace(DosServices& dos, Console& console, std::string_view name, bool preview,
                    bool allowed);

}  // namespace agenda

#endif  // AGENDA_PURGE_LOCK_PLACE_CHECK_H_
