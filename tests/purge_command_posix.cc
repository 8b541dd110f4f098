// Running the command on Linux: fork and exec, /proc/locks, OFD locks.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/purge_command_support.h"

namespace agenda::testing {
namespace {

// Runs the purge command as a child process with redirected standard streams, and gives tests the
// means to inspect files and hold record locks around it. StartCommand forks and returns a handle
// that must go to FinishCommand, which reaps the child, closes the pipe's write end and reads the
// captured output. HeldRecord plays another station: its lock belongs to its own open file
// description, so it conflicts with the child's locks. The waiter check looks in /proc/locks for a
// lock request blocked on that record.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr uid_t kNobody = 65534;

}  // namespace

std::string BinaryPath(const std::string& name) {
  const char* bin = std::getenv("AGENDA_BIN_DIR");
  if (bin == nullptr || *bin == '\0') {
    std::fprintf(stderr, "AGENDA_BIN_DIR is not set: run the tests through ctest\n");
    std::abort();
  }
  return std::string(bin) + "/" + name;
}

StartedCommand StartCommand(const std::string& dir, const std::vector<std::string>& args,
                            const Launch& launch) {
  StartedCommand command;
  command.output = std::make_shared<TempDir>();
  const std::string program = launch.program.empty() ? BinaryPath("agenda-purge") : launch.program;
  const std::string out_path =
      launch.stdout_path.empty() ? command.output->File("out") : launch.stdout_path;
  const std::string err_path = command.output->File("err");
  const StandardInput input = launch.input;
  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps the command from inheriting the write end; the copy dup2 makes on
  // descriptor 0 survives the exec.
  if (input == StandardInput::kOpenPipe && pipe2(pipe_ends, O_CLOEXEC) != 0) std::abort();

  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  // These pointers refer into argv_text, which must not change before execv.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  command.pid = fork();
  if (command.pid < 0) std::abort();
  if (command.pid == 0) {
    int in = input == StandardInput::kOpenPipe ? pipe_ends[0] : open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The output files are opened before chdir, so a relative stdout_path starts from the test's
    // directory, while a relative program path is resolved in dir.
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0) {
      // Codes 120, 121 and 122 mark a failed setup, exec and in_child step; _exit skips the test
      // process's own exit handlers.
      _exit(120);
    }
    // The descriptors opened above go, so that the standard ones closed
    // below are the lowest free numbers when the command opens its files.
    for (int fd : {in, out, err}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    // An ignored SIGINT would stay ignored across exec, and the Ctrl-C tests need it to act.
    signal(SIGINT, SIG_DFL);
    // Runs after the output files are open, so a step that drops privileges does not affect
    // opening them.
    if (launch.in_child && !launch.in_child()) _exit(122);
    for (int fd : launch.closed) close(fd);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  if (input == StandardInput::kOpenPipe) {
    // The write end stays open in the parent, so the child's standard input reaches no end of file
    // while it runs.
    close(pipe_ends[0]);
    command.stdin_writer = pipe_ends[1];
  }
  return command;
}

CommandResult FinishCommand(StartedCommand& command) {
  CommandResult result;
  int wait_status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  pid_t done = 0;
  // Zero means the child still runs; an error gives -1 and skips the decoding below.
  while ((done = waitpid(command.pid, &wait_status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(command.pid, SIGKILL);
      waitpid(command.pid, &wait_status, 0);
      result.status = -1000;  // never a real exit code: the test fails
      // Keeps the decoding below from replacing -1000 with -9, the result of the SIGKILL.
      done = -1;
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (done > 0) {
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    // Signals become negative: death by SIGINT gives -2, whereas a command that exits with 255
    // gives 255.
    if (WIFSIGNALED(wait_status)) result.status = -WTERMSIG(wait_status);
  }
  if (command.stdin_writer >= 0) {
    close(command.stdin_writer);
    command.stdin_writer = -1;
  }
  result.out = ReadWholeFile(command.output->File("out"));
  result.err = ReadWholeFile(command.output->File("err"));
  command.pid = -1;
  return result;
}

// With a time this far back, even a write that leaves the bytes equal shows up as a changed mtime
// in Snapshot.
void SetOldTimestamp(const std::string& path) {
  struct timespec times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) std::abort();
}

// Covers one level only: a subdirectory adds its mode and mtime, not its contents. Access times
// are left out because reading the files here may change them.
DirectorySnapshot Snapshot(const std::string& dir) {
  DirectorySnapshot snapshot;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat st = {};
    if (lstat(entry.path().c_str(), &st) != 0) std::abort();
    std::string state = "mode " + std::to_string(st.st_mode) + " mtime " +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) state += " bytes " + ReadWholeFile(entry.path().string());
    snapshot[entry.path().filename().string()] = state;
  }
  return snapshot;
}

// Never waits: false means a conflicting lock or any other fcntl failure. F_UNLCK as the type
// releases the range.
bool LockBytes(int fd, uint32_t offset, uint32_t length, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  // Open file description locks require a zero pid; fcntl rejects other values.
  lock.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool HasBlockedLockWaiter(const std::string& path, uint32_t offset) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0) return false;
  // The leading colon makes the suffix match whole: inode 234 gives ":234", which does not match
  // "08:01:1234".
  const std::string inode = ":" + std::to_string(st.st_ino);
  // Lines of a waiter read "7: -> OFDLCK ADVISORY WRITE -1 08:01:1234 226 255".
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    // In the sample line, words[1] is the arrow of a blocked request, words[6] the device and
    // inode, and words[7] the start offset 226.
    if (words.size() < 9 || words[1] != "->") continue;
    const std::string& device_inode = words[6];
    if (device_inode.size() >= inode.size() &&
        device_inode.compare(device_inode.size() - inode.size(), inode.size(), inode) == 0 &&
        words[7] == std::to_string(offset)) {
      return true;
    }
  }
  return false;
}

bool LaunchAsNobody(const TempDir& bin_dir, const std::string& dir, Launch* launch) {
  launch->program = bin_dir.File("agenda-purge");
  WriteWholeFile(launch->program, ReadWholeFile(BinaryPath("agenda-purge")));
  // Others may execute the copied program, and 0711 lets them enter dir without listing it.
  if (chmod(launch->program.c_str(), 0755) != 0 || chmod(bin_dir.path().c_str(), 0755) != 0 ||
      chmod(dir.c_str(), 0711) != 0) {
    return false;
  }
  // The group goes first, because after setuid the process may no longer change it.
  launch->in_child = [] { return setgid(kNobody) == 0 && setuid(kNobody) == 0; };
  return true;
}

HeldRecord::HeldRecord(const std::string& path, const TableBuilder& table, int n, Lock lock)
    : path_(path),
      offset_(RecordOffset(table, n)),
      length_(table.record_length()),
      fd_(open(path.c_str(), (lock == Lock::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC)) {
  // A write lock needs a descriptor open for writing, hence the open mode above. Failure leaves
  // held_ false, which callers check through held().
  held_ = fd_ >= 0 && LockBytes(fd_, offset_, length_, lock == Lock::kRead ? F_RDLCK : F_WRLCK);
}

HeldRecord::~HeldRecord() {
  if (fd_ >= 0) close(fd_);
}

// Returns false if nothing is held, so a second call fails. The descriptor stays open for later
// reads of the same file, even after a rename.
bool HeldRecord::Release() {
  if (!held_ || !LockBytes(fd_, offset_, length_, F_UNLCK)) return false;
  held_ = false;
  return true;
}

// Looks the inode up by path on each call, so once the file is renamed over or removed it no
// longer finds waiters on the held one.
bool HeldRecord::HasWaiter() const { return HasBlockedLockWaiter(path_, offset_); }

bool HeldRecord::AwaitWaiter() const {
  return WaitUntil([this] { return HasWaiter(); });
}

}  // namespace agenda::testing
