#ifndef AGENDA_TESTS_SMB_SERVER_H_
#define AGENDA_TESTS_SMB_SERVER_H_

// The file server of the SMB tests: a real smbd of the test's own, bound to
// 127.0.0.1 only, on a port that was free, with a private configuration and
// private state under a temporary root. It serves one share, kShare, of one
// directory, with oplocks off as agenda tables need them, to one user added
// to its own password database. Stations (SmbStation) reach the share over
// SMB2; the purge runs in share_dir() as it does on the server.

#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace agenda::testing {

class SmbServer {
 public:
  static constexpr char kShare[] = "agendas";

  // Why no server can run on this machine, or "" when one can: smbd or
  // smbpasswd missing, or not root (smbd must run as root to serve files as
  // its user).
  static std::string Unavailable();

  SmbServer() = default;
  // Stops smbd and every process it started.
  ~SmbServer();
  SmbServer(const SmbServer&) = delete;
  SmbServer& operator=(const SmbServer&) = delete;

  // Writes the configuration, adds the user and starts smbd; returns when it
  // accepts connections. false, with *error saying why (and smbd's log),
  // when it did not come up. port 0: a port that was free; another: that
  // one, which the caller found free (clients that reach only 445 need it).
  bool Start(std::string* error, int port = 0);

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  // The user's password: drawn afresh for each server, never on a command line.
  const std::string& password() const { return password_; }
  // The shared directory, on the server side.
  std::string share_dir() const { return root_.File("share"); }

 private:
  void Stop();
  std::string Log() const;

  TempDir root_;
  std::string user_;
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SMB_SERVER_H_
