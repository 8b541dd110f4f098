/*
 * Tries each tool by starting it in a child process and judging the exit status; the public
 * functions turn a failed run into the reason for skipping.
 */
#include "tests/support/installed_tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace agenda::testing {
namespace {

// Whether argv (looked up on PATH) runs and exits 0, its output discarded.
bool Runs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execvp finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit leaves stdio buffers copied from the parent unflushed,
    // and 127 makes Runs answer false.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal counts as failed too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string TmuxMissing() {
  if (Runs({"tmux", "-V"})) return "";
  return "tmux is not installed (apt-get install tmux); this test needs a real terminal";
}

std::string PythonModuleMissing(const std::string& module, const std::string& package) {
  if (Runs({"/usr/bin/python3", "-c", "import " + module})) return "";
  return package + " is not installed: /usr/bin/python3 cannot import " + module +
         " (apt-get install " + package + ")";
}

}  // namespace agenda::testing
