#ifndef AGENDA_PLATFORM_LOCK_PLACE_H_
#define AGENDA_PLATFORM_LOCK_PLACE_H_

#include <string>

namespace agenda {

// Where the byte-range locks taken on a file are kept, and so whom they keep
// out. Only locks that every station meets coordinate the stations.
struct LockPlace {
  enum class Reach {
    // Every program that reaches the file meets them: a disk of this machine
    // (a file server's Samba maps its clients' locks onto the same kernel
    // locks), or a network mount whose client sends each lock to the server.
    kEveryStation,
    // They stay on this machine: a network client that takes locks only in
    // its own kernel (a FUSE SMB client, a kernel mount with nobrl or
    // nolock). Stations on other machines never see them.
    kThisMachine,
    // They stay on the mount itself: a pass-through of other directories
    // (an overlay, fuse-overlayfs, bindfs) keeps the locks on its own files,
    // which the programs using the directories under it, on this machine
    // or any other, never meet.
    kThisMount,
    // A file system that is known neither as a local one nor as a network
    // client sending locks (an unknown FUSE subtype, virtiofs, 9p): its
    // locks may stay on this machine.
    kUnknown,
  };
  Reach reach = Reach::kEveryStation;
  // The file system as the system names it ("fuse.smbnetfs", "cifs");
  // empty when nothing was found out.
  std::string file_system;
  // The mount option that keeps the locks here ("nobrl", "nolock",
  // "local_lock=posix"); empty when the file system itself does.
  std::string option;
};

}  // namespace agenda

#endif  // AGENDA_PLATFORM_LOCK_PLACE_H_
