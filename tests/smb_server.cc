#include "tests/smb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace agenda::testing {
namespace {

constexpr char kSmbd[] = "/usr/sbin/smbd";
constexpr char kSmbpasswd[] = "/usr/bin/smbpasswd";
// smbd comes up within a second or two; far beyond that it never will.
constexpr auto kStartGuard = std::chrono::seconds(60);
constexpr auto kStopGuard = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// True when something accepts connections on 127.0.0.1:port.
bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = Loopback(port);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Sixteen random bytes as hex, from the kernel; "" when none could be read.
std::string RandomPassword() {
  unsigned char bytes[16];
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const bool got = read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  close(fd);
  if (!got) return "";
  std::string text;
  for (unsigned char b : bytes) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

// A port of 127.0.0.1 that the kernel just handed out and nothing listens
// on: a leftover smbd on a port we chose ourselves would silently serve its
// own share instead of ours. 0 when none was found.
int FreePort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    close(fd);
    if (port != 0 && !Listening(port)) return port;
  }
  return 0;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

std::string SmbServer::Unavailable() {
  if (access(kSmbd, X_OK) != 0 || access(kSmbpasswd, X_OK) != 0) {
    return std::string(kSmbd) + " or " + kSmbpasswd +
           " is missing: install the Debian package samba to run the SMB tests";
  }
  if (geteuid() != 0) return "smbd serves files as its users only when run as root";
  return "";
}

SmbServer::~SmbServer() { Stop(); }

bool SmbServer::Start(std::string* error, int port) {
  for (const char* dir :
       {"lock", "state", "cache", "pid", "private", "ncalrpc", "binddns", "log", "share"}) {
    if (mkdir(root_.File(dir).c_str(), 0755) != 0) {
      *error = "cannot create " + root_.File(dir);
      return false;
    }
  }
  if (const passwd* entry = getpwuid(geteuid())) user_ = entry->pw_name;
  password_ = RandomPassword();
  port_ = port != 0 ? port : FreePort();
  if (port_ == 0 || user_.empty() || password_.empty()) {
    *error = "no free port on 127.0.0.1, no name for this user, or no random bytes";
    return false;
  }

  const std::string conf = root_.File("smb.conf");
  // 127.0.0.1 only, SMB2 and later, nothing of a domain, of NetBIOS or of
  // printing, and every file of its own under the temporary root.
  std::string text =
      "[global]\n"
      "server role = standalone server\n"
      "interfaces = 127.0.0.1\n"
      "bind interfaces only = yes\n"
      "disable netbios = yes\n"
      "server min protocol = SMB2_10\n"
      "load printers = no\n"
      "printing = bsd\n"
      "printcap name = /dev/null\n"
      "disable spoolss = yes\n"
      "passdb backend = tdbsam\n"
      "map to guest = never\n";
  text += "smb ports = " + std::to_string(port_) + "\n";
  for (const char* dir : {"lock", "state", "cache", "pid"}) {
    text += std::string(dir) + " directory = " + root_.File(dir) + "\n";
  }
  for (const char* dir : {"private", "ncalrpc", "binddns"}) {
    text += std::string(dir) + " dir = " + root_.File(dir) + "\n";
  }
  // The share as an administrator sets one up for agenda tables: no oplocks,
  // so that no client caches what the purge on the server must see, and
  // posix locking (the default) on, so that SMB locks and the purge's locks
  // are one set of locks.
  text += std::string("[") + kShare + "]\n";
  text += "path = " + share_dir() + "\n";
  text +=
      "read only = no\n"
      "oplocks = no\n"
      "level2 oplocks = no\n"
      "posix locking = yes\n";
  if (!WriteText(conf, text)) {
    *error = "cannot write " + conf;
    return false;
  }

  const std::string add_user = std::string(kSmbpasswd) + " -c " + conf + " -s -a " + user_ + " >" +
                               root_.File("log/smbpasswd.log") + " 2>&1";
  std::FILE* smbpasswd = popen(add_user.c_str(), "w");
  if (smbpasswd == nullptr) {
    *error = "cannot run " + add_user;
    return false;
  }
  std::fprintf(smbpasswd, "%s\n%s\n", password_.c_str(), password_.c_str());
  if (pclose(smbpasswd) != 0) {
    *error = "smbpasswd failed: " + ReadWholeFile(root_.File("log/smbpasswd.log"));
    return false;
  }

  const std::string log_path = root_.File("log/smbd.out");
  const std::string conf_option = "--configfile=" + conf;
  // Its log from the first line on, before it has read the configuration.
  const std::string log_option = "--log-basename=" + root_.File("log");
  // Without --no-process-group smbd leads a process group of its own; with
  // it, its SIGTERM handling kills its whole group, the test among them.
  std::vector<const char*> argv = {kSmbd, "--foreground", conf_option.c_str(), log_option.c_str(),
                                   nullptr};
  const pid_t parent = getpid();
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    // smbd goes with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(125);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(out, STDERR_FILENO) < 0) {
      _exit(126);
    }
    execv(kSmbd, const_cast<char* const*>(argv.data()));
    _exit(127);
  }

  // Up once the port answers and the pid file in our own pid directory names
  // our smbd: then it is ours that answers.
  const auto deadline = std::chrono::steady_clock::now() + kStartGuard;
  const std::string pid_file = root_.File("pid/smbd.pid");
  while (!Listening(port_) || std::atoi(ReadWholeFile(pid_file).c_str()) != pid_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "smbd ended at start (status " + std::to_string(status) + "):\n" + Log();
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "smbd did not listen on port " + std::to_string(port_) + ":\n" + Log();
      Stop();
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

void SmbServer::Stop() {
  if (pid_ <= 0) return;
  const bool leads_group = getpgid(pid_) == pid_;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopGuard;
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // The processes it forked for the connections, should any outlive it.
  if (leads_group) kill(-pid_, SIGKILL);
  pid_ = -1;
}

std::string SmbServer::Log() const {
  std::string log =
      ReadWholeFile(root_.File("log/smbd.out")) + ReadWholeFile(root_.File("log/log.smbd"));
  constexpr size_t kTail = 4000;
  return log.size() > kTail ? log.substr(log.size() - kTail) : log;
}

}  // namespace agenda::testing
