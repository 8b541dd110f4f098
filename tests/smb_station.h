#ifndef AGENDA_TESTS_SMB_STATION_H_
#define AGENDA_TESTS_SMB_STATION_H_

// A station on the client side of an SmbServer: smb_station.py, a process of
// its own on Debian's python3-impacket, driven one command at a time (the
// commands are listed at the top of smb_station.py). One station can hold
// several open files, each on a connection of its own.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/smb_server.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {

class SmbStation {
 public:
  // Why no station can run on this machine, or "" when one can: Debian's
  // python3-impacket missing.
  static std::string Unavailable();

  // Starts the station against server, which must outlive it.
  explicit SmbStation(const SmbServer& server);
  // Ends its input, which closes its files, and waits for it; kills it when
  // it does not end.
  ~SmbStation();
  SmbStation(const SmbStation&) = delete;
  SmbStation& operator=(const SmbStation&) = delete;

  // Sends one command; returns the station's answer without its line
  // break, or a text beginning "no answer" (with what the station wrote to
  // standard error) when it ended or said nothing for minutes.
  std::string Ask(const std::string& command);

  // The commands with their answers decoded. Open answers the file's number,
  // -1 when the open failed (*answer holds why).
  int Open(const std::string& name, std::string* answer);
  // The bytes read; *answer is "data ..." or why the read failed.
  std::string Read(int file, uint32_t offset, uint32_t length, std::string* answer);
  std::string Write(int file, uint32_t offset, const std::string& bytes);

 private:
  TempDir logs_;
  pid_t pid_ = -1;
  int to_station_ = -1;
  int from_station_ = -1;
  std::string pending_;  // read past the last answer
};

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SMB_STATION_H_
