#ifndef AGENDA_TESTS_DOUBLES_FORKED_CHILD_H_
#define AGENDA_TESTS_DOUBLES_FORKED_CHILD_H_

// For tests: another station as a forked process, and the signals the two
// sides exchange. Header only; not part of any library.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace agenda::testing {

// A forked process running body; body's result is the child's exit code.
// Parent and child talk through two pipes, one byte at a time; the child's
// standard output may go to a third pipe that the parent reads.
class ForkedChild {
 public:
  // body runs in the child with this object (its child-side ends); the child
  // ends with _exit(body's result), so no destructor or test hook of the
  // parent runs twice.
  explicit ForkedChild(const std::function<int(ForkedChild&)>& body, bool capture_stdout = false) {
    if (pipe(to_child_) != 0 || pipe(to_parent_) != 0 || pipe(output_) != 0) std::abort();
    // Nothing buffered may be written twice, once by each process.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      in_child_ = true;
      close(to_child_[1]);
      close(to_parent_[0]);
      close(output_[0]);
      if (capture_stdout) dup2(output_[1], STDOUT_FILENO);
      close(output_[1]);
      int code = body(*this);
      _exit(code);
    }
    close(to_child_[0]);
    close(to_parent_[1]);
    close(output_[1]);
  }
  ~ForkedChild() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (!in_child_) {
      close(to_child_[1]);
      close(to_parent_[0]);
      close(output_[0]);
    }
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t pid() const { return pid_; }

  // Sends one byte to the other side.
  void Send(char c) {
    int fd = in_child_ ? to_parent_[1] : to_child_[1];
    if (write(fd, &c, 1) != 1) std::abort();
  }
  // Waits for one byte from the other side; '\0' when the other side is gone.
  char Receive() {
    int fd = in_child_ ? to_child_[0] : to_parent_[0];
    char c = '\0';
    ssize_t n;
    do {
      n = read(fd, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? c : '\0';
  }

  // Parent: everything the child wrote to standard output, up to its end.
  std::string ReadOutput() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(output_[0], buffer, sizeof buffer)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  // Parent: waits for the child's end. Its exit code, or 128 + the signal
  // that ended it.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    waited_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

 private:
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool in_child_ = false;
  bool waited_ = false;
};

// Waits until some process is blocked in the kernel waiting for a lock on
// the file at path (a "->" line of /proc/locks for its inode). Polls for up
// to about ten seconds and answers whether it saw the waiter; callers go on
// either way, so this only makes it likely that the wait is really under way.
inline bool WaitForLockWaiter(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (int poll = 0; poll < 2000; ++poll) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
        return true;
      }
    }
    usleep(5000);
  }
  return false;
}

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_DOUBLES_FORKED_CHILD_H_
