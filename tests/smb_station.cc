/*
 * Runs a Python client in a child process and talks to it over two pipes, one line per command and
 * one line per answer. The constructor forks the child, Ask does the whole exchange, and Open,
 * Read and Write only build command text and decode what Ask returns. Bytes cross the pipes as
 * lower-case hex. Closing the child's input is what ends it, so the destructor does that before it
 * waits.
 */
#include "tests/smb_station.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/support/installed_tools.h"

namespace agenda::testing {
namespace {

// Nothing here is timed. A waiting lock is granted by smbd's polling within
// seconds; a station silent for this long hangs, and the test fails.
constexpr auto kHangGuard = std::chrono::seconds(120);

// A write to a pipe may take only part of the text, so the loop goes on from done. A station that
// has ended shows as false only while SIGPIPE is ignored, as the test fixture sets it; otherwise
// the signal ends the caller.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    // A plain char may be negative, and shifting it would index outside kDigits. Byte 0x2a gives
    // digits 2 and 10, so "2a".
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string SmbStation::Unavailable() {
  return PythonModuleMissing("impacket.smbconnection", "python3-impacket");
}

SmbStation::SmbStation(const SmbServer& server) {
  int to[2], from[2];
  // Close-on-exec keeps the pipe ends out of exec'd programs: a stray copy of the write end would
  // keep the station's input from ending. The dup2 copies below lose the flag and survive.
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
  const std::string script = std::string(AGENDA_SOURCE_DIR) + "/tests/smb_station.py";
  const std::string port = std::to_string(server.port());
  const std::string err_path = logs_.File("err");
  std::vector<const char*> argv = {"/usr/bin/python3",    script.c_str(),    port.c_str(),
                                   server.user().c_str(), SmbServer::kShare, nullptr};
  // The password goes through the environment, not the command line, where
  // every user of the machine could read it.
  const std::string password_setting = "AGENDA_SMB_PASSWORD=" + server.password();
  const pid_t parent = getpid();
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no signal would come.
    if (getppid() != parent) _exit(125);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(to[0], STDIN_FILENO) < 0 || dup2(from[1], STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
      _exit(126);
    }
    putenv(const_cast<char*>(password_setting.c_str()));
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(to[0]);
  // While this process held the write end, read would never report that the station ended.
  close(from[1]);
  to_station_ = to[1];
  from_station_ = from[0];
}

SmbStation::~SmbStation() {
  if (to_station_ >= 0) close(to_station_);
  if (from_station_ >= 0) close(from_station_);
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  // Zero means still running; the exit status is not looked at.
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string SmbStation::Ask(const std::string& command) {
  if (pid_ <= 0 || !WriteAll(to_station_, command + "\n")) {
    return "no answer: the station is not running; it said: " + ReadWholeFile(logs_.File("err"));
  }
  // One deadline covers the whole answer, however many reads it takes.
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready = {from_station_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      return "no answer to \"" + command + "\" for " + std::to_string(kHangGuard.count()) +
             " s; the station said: " + ReadWholeFile(logs_.File("err"));
    }
    char buffer[4096];
    ssize_t n = read(from_station_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      return "no answer to \"" + command +
             "\": the station ended; it said: " + ReadWholeFile(logs_.File("err"));
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
  std::string answer = pending_.substr(0, end);
  // With "ok\nfile 1\n" pending, end is 2: "ok" is returned and "file 1\n" stays for the next
  // call.
  pending_.erase(0, end + 1);
  return answer;
}

int SmbStation::Open(const std::string& name, std::string* answer) {
  *answer = Ask("open " + name);
  if (answer->rfind("file ", 0) != 0) return -1;
  return std::stoi(answer->substr(5));
}

std::string SmbStation::Read(int file, uint32_t offset, uint32_t length, std::string* answer) {
  *answer = Ask("read " + std::to_string(file) + " " + std::to_string(offset) + " " +
                std::to_string(length));
  std::string bytes;
  // An empty result can also be a read of no bytes; *answer tells the two apart.
  if (answer->rfind("data ", 0) != 0) return bytes;
  const std::string hex = answer->substr(5);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return "";
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// Hex keeps spaces and line breaks in the data from splitting the command.
std::string SmbStation::Write(int file, uint32_t offset, const std::string& bytes) {
  return Ask("write " + std::to_string(file) + " " + std::to_string(offset) + " " + Hex(bytes));
}

}  // namespace agenda::testing
