#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace agenda {

bool OpenClosedStandardDescriptors(ClosedStandardDescriptors* closed) {
  bool* const noted[] = {&closed->input, &closed->output, &closed->error};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    *noted[fd] = true;
    // The lowest free number is the one just found closed, since those below
    // it are open by now; checked all the same.
    int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

StreamFile StandardStreamFile(StandardStream stream, FileIdentity* identity) {
  struct stat st;
  if (fstat(static_cast<int>(stream), &st) != 0 || !S_ISREG(st.st_mode)) return StreamFile::kNone;
  identity->volume = static_cast<uint64_t>(st.st_dev);
  identity->file = static_cast<uint64_t>(st.st_ino);
  return StreamFile::kKnown;
}

}  // namespace agenda
