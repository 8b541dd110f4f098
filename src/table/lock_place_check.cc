#include "table/lock_place_check.h"

#include <cstdint>
#include <string_view>

#include "file/locking.h"
#include "table/dbf_table.h"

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
  switch (place.reach) {
    case Reach::kUnknown:
      return "whose byte-range locks may stay on this machine";
    case Reach::kThisMount:
      return "which keeps byte-range locks on the mount, not on the files under it";
    case Reach::kEveryStation:
    case Reach::kThisMachine:
      break;
  }
  return "which keeps byte-range locks on this machine";
}

// Who would not be kept out: of a pass-through, programs on this machine as
// much as stations elsewhere.
std::string_view Others(const LockPlace& place) {
  return place.reach == Reach::kThisMount
             ? "programs using the directories under it, on this machine or others,"
             : "stations on other machines";
}

// What to do instead, for a run of program refused on place.
std::string WhatToDo(const LockPlace& place, std::string_view program) {
  const std::string run = "Run " + std::string(program);
  std::string text = run + " on the server that holds the table";
  if (place.reach == Reach::kThisMount) {
    return run +
           " in the directory the table really lies in, where the other programs reach it, not "
           "through this mount; if every program uses the table through this mount, set " +
           kLocalLocksVariable + "=1 to run it here.";
  }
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

// The file's DOS name as the lines write it: AGENDAS.DBF.
std::string Upper(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// True when table, opened in open_mode, has a version byte that declares
// memos. The byte is read without a lock: no station changes it.
bool DeclaresMemo(DosServices& dos, std::string_view table, uint8_t open_mode) {
  DosHandle handle = kInvalidHandle;
  if (dos.Open(table, open_mode, &handle) != 0) return false;
  uint8_t version = 0;
  uint32_t done = 0;
  const bool read = dos.Read(handle, &version, 1, &done) == 0 && done == 1;
  dos.Close(handle);  // its answer is absorbed, as the existence test's
  return read && DBFTable::VersionDeclaresMemo(version);
}

// The verdict on name's place; go on, with no line, where it cannot be
// looked at.
LockPlaceVerdict JudgeFile(DosServices& dos, std::string_view name, bool preview, bool allowed,
                           std::string_view program) {
  LockPlace place;
  if (dos.PlaceOfLocks(name, &place) != 0) return {};
  return JudgeLockPlace(Upper(name), place, preview, allowed, program);
}

}  // namespace

bool LocalLocksAllowed(const char* value) {
  return value != nullptr && std::string_view(value) == "1";
}

LockPlaceVerdict JudgeLockPlace(std::string_view file, const LockPlace& place, bool preview,
                                bool allowed, std::string_view program) {
  LockPlaceVerdict verdict;
  if (place.reach == Reach::kEveryStation) return verdict;
  const std::string lies_on = std::string(file) + " lies on ";
  const std::string where = Subject(place) + ", " + std::string(Keeps(place));
  const bool mount = place.reach == Reach::kThisMount;
  if (preview) {
    const std::string_view them =
        mount ? "no program using the directories under it" : "no station on another machine";
    const std::string_view such = mount ? "such a program" : "such a station";
    verdict.line = lies_on + where + ": this preview keeps " + std::string(them) +
                   " out, and lists records as it reads them, whatever " + std::string(such) +
                   " is changing.";
  } else if (allowed) {
    const std::string_view nobody = mount ? "no program may use the table but through this mount"
                                          : "no station on another machine may use the table";
    verdict.line = std::string(kLocalLocksVariable) + "=1: the run goes on although " + lies_on +
                   where + "; " + std::string(nobody) + " now.";
  } else {
    verdict.go_on = false;
    verdict.line = lies_on + where + ": " + std::string(Others(place)) +
                   " would not be kept out. " + WhatToDo(place, program) +
                   " The table was not touched.";
  }
  return verdict;
}

LockPlaceVerdict CheckLockPlace(DosServices& dos, std::string_view table, std::string_view memo,
                                uint8_t open_mode, bool preview, bool allowed,
                                std::string_view program) {
  // Locks matter only to a table opened for sharing, and then to its memo
  // file as well: the table's open takes the memo file's share slot, and
  // its close locks the memo file. The first file whose locks stay here
  // decides; one line says it. The table's version byte is read only for a
  // memo file whose place would say something: a table without memos never
  // opens it.
  if (!ShareAvailable(dos, table)) return {};
  LockPlaceVerdict verdict = JudgeFile(dos, table, preview, allowed, program);
  if (verdict.line.empty()) {
    LockPlaceVerdict memo_verdict = JudgeFile(dos, memo, preview, allowed, program);
    if (!memo_verdict.line.empty() && DeclaresMemo(dos, table, open_mode)) verdict = memo_verdict;
  }
  return verdict;
}

}  // namespace agenda
