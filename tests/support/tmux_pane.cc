/*
 * Drives a private tmux server through the tmux command: the operations build argument words and
 * hand them to Tmux, which forks, gathers the output and reaps the child. Start or StartLogged has
 * to succeed first, since the others address the session it creates, and WaitForLog reads the file
 * that StartLogged remembers. Waiting is done by polling against a deadline.
 */
#include "tests/support/tmux_pane.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace agenda::testing {
namespace {

constexpr char kSession[] = "run";
constexpr auto kCaptureInterval = std::chrono::milliseconds(50);
constexpr auto kStatusInterval = std::chrono::milliseconds(20);

}  // namespace

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // The quoted text is closed, an escaped quote added and the text reopened: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TmuxPane::TmuxPane(std::chrono::milliseconds patience) : patience_(patience) {}

// Runs before dir_ is destroyed, while the socket needed to reach the server still exists.
TmuxPane::~TmuxPane() { Tmux({"kill-server"}); }

std::string TmuxPane::Tmux(const std::vector<std::string>& args, int* status) {
  // The socket picks this server, and the empty configuration keeps the user's own tmux settings
  // out of the tests.
  std::vector<std::string> argv = {"tmux", "-S", dir_.File("tmux.sock"), "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> words;
  words.reserve(argv.size() + 1);
  for (std::string& word : argv) words.push_back(word.data());
  words.push_back(nullptr);
  // Set first, so that the early returns below also report failure.
  if (status != nullptr) *status = -1;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return "";
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0) {
      _exit(126);
    }
    // tmux sets this variable inside its panes; the child must not take itself for part of an
    // outer session.
    unsetenv("TMUX");
    execvp(words[0], words.data());
    _exit(127);
  }
  // While the parent held a write end, the read loop would never see end of file.
  close(out[1]);
  std::string said;
  char buffer[4096];
  // Reading comes before waitpid: a child with more output than the pipe holds would block, and
  // never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (status != nullptr) *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return said;
}

bool TmuxPane::Start(const std::vector<std::string>& command, int width, int height) {
  std::vector<std::string> args = {
      "new-session",         "-d", "-s", kSession, "-x", std::to_string(width), "-y",
      std::to_string(height)};
  args.insert(args.end(), command.begin(), command.end());
  int status = -1;
  Tmux(args, &status);
  return status == 0;
}

bool TmuxPane::StartLogged(const std::string& command, const std::string& log) {
  const std::string attached = File("pane.piped");
  // The pane's shell loops until the file attached exists, which holds the command back while the
  // log is connected.
  if (!Start({"until [ -e " + ShellQuoted(attached) + " ]; do sleep 0.01; done; " + command})) {
    return false;
  }
  int status = -1;
  Tmux({"pipe-pane", "-t", kSession, "cat >> " + ShellQuoted(log)}, &status);
  if (status != 0) return false;
  log_ = log;
  // Releases the waiting shell, so it must come after pipe-pane has succeeded.
  WriteWholeFile(attached, "");
  return true;
}

std::string TmuxPane::WaitForLog(const std::function<bool(const std::string&)>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + patience_;
  std::string log = ReadWholeFile(log_);
  // ready is asked before the clock, so the log is judged at least once even with no patience
  // left.
  while (!ready(log) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kCaptureInterval);
    log = ReadWholeFile(log_);
  }
  return log;
}

std::string TmuxPane::Capture(bool joined) {
  if (joined) return Tmux({"capture-pane", "-p", "-J", "-t", kSession});
  return Tmux({"capture-pane", "-p", "-t", kSession});
}

std::string TmuxPane::WaitFor(const std::function<bool(const std::string&)>& ready, bool joined) {
  const auto deadline = std::chrono::steady_clock::now() + patience_;
  std::string screen = Capture(joined);
  while (!ready(screen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kCaptureInterval);
    screen = Capture(joined);
  }
  return screen;
}

bool TmuxPane::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", kSession};
  args.insert(args.end(), keys.begin(), keys.end());
  int status = -1;
  Tmux(args, &status);
  return status == 0;
}

std::optional<int> WaitForStatus(const std::string& path, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (access(path.c_str(), F_OK) == 0) {
      const std::string text = ReadWholeFile(path);
      // The newline is the last byte echo writes, so without it the number may still be
      // incomplete; "3\n" gives 3.
      if (!text.empty() && text.back() == '\n') return std::stoi(text);
    }
    std::this_thread::sleep_for(kStatusInterval);
  }
  return std::nullopt;
}

}  // namespace agenda::testing
