/*
 * Decides whether a run may go on with a table whose byte-range locks might not reach other
 * machines. CheckLockPlace does the outside work: it asks the services for the place, has
 * JudgeLockPlace weigh it, prints the resulting line and hands back go_on. JudgeLockPlace touches
 * no file and no console; it builds its line from the phrases of Subject, Keeps and WhatToDo.
 */
#include "purge/lock_place_check.h"

#include <string_view>

#include "file/locking.h"

namespace agenda {
namespace {

using Reach = LockPlace::Reach;

// "fuse.smbnetfs", or "a cifs mount with nobrl".
std::string Subject(const LockPlace& place) {
  std::string file_system = place.file_system.empty() ? "a file system" : place.file_system;
  if (place.option.empty()) return file_system;
  return "a " + file_system + " mount with " + place.option;
}

// What the file system does with the locks, after a comma.
std::string_view Keeps(const LockPlace& place) {
  return place.reach == Reach::kUnknown ? "whose byte-range locks may stay on this machine"
                                        : "which keeps byte-range locks on this machine";
}

// What to do instead, for a purge refused on place.
std::string WhatToDo(const LockPlace& place) {
  constexpr std::string_view kOnServer = "Run agenda-purge on the server that holds the table";
  std::string text(kOnServer);
  // Tested before the mount option, so an unknown place gets this advice even when it has an
  // option. Of the three endings only this one names the override; a place known to keep its locks
  // here is refused without a word of it.
  if (place.reach == Reach::kUnknown) {
    text += ", or through a kernel SMB or NFS mount; if no other machine uses the table, set ";
    text += kLocalLocksVariable;
    text += "=1 to run it here.";
  } else if (!place.option.empty()) {
    text += ", or mount the share without " + place.option + ".";
  } else {
    text += ", or reach the table through a kernel SMB or NFS mount that sends byte-range locks.";
  }
  return text;
}

}  // namespace

bool LocalLocksAllowed(const char* value) {
  // The null test must come first, as a string_view cannot be built from a null pointer.
  return value != nullptr && std::string_view(value) == "1";
}

LockPlaceVerdict JudgeLockPlace(const LockPlace& place, bool preview, bool allowed) {
  LockPlaceVerdict verdict;
  // The defaults are the answer here: go on, with no line.
  if (place.reach == Reach::kEveryStation) return verdict;
  const std::string where = Subject(place) + ", " + std::string(Keeps(place));
  // Tested before allowed, so a preview prints the same line with or without the override.
  if (preview) {
    verdict.line = "AGENDAS.DBF lies on " + where +
                   ": this preview keeps no station on another machine out, and lists records "
                   "as it reads them, whatever such a station is changing.";
  } else if (allowed) {
    verdict.line = std::string(kLocalLocksVariable) + "=1: the run goes on although AGENDAS.DBF " +
                   "lies on " + where + "; no station on another machine may use the table now.";
  } else {
    verdict.go_on = false;
    verdict.line = "AGENDAS.DBF lies on " + where +
                   ": stations on other machines would not be kept out. " + WhatToDo(place) +
                   " The table was not touched.";
  }
  return verdict;
}

bool CheckLockPlace(DosServices& dos, Console& console, std::string_view name, bool preview,
                    bool allowed) {
  // Locks matter only to a table opened for sharing.
  if (!ShareAvailable(dos, name)) return true;
  LockPlace place;
  if (dos.PlaceOfLocks(name, &place) != 0) return true;
  const LockPlaceVerdict verdict = JudgeLockPlace(place, preview, allowed);
  if (!verdict.line.empty()) console.WriteLine(verdict.line);
  return verdict.go_on;
}

}  // namespace agenda
