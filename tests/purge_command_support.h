#ifndef AGENDA_TESTS_PURGE_COMMAND_SUPPORT_H_
#define AGENDA_TESTS_PURGE_COMMAND_SUPPORT_H_

// Running the built command as a user would, for the tests of the whole
// program: in a directory of the test's choosing, its output and exit code
// kept, and the table's bytes, locks and timestamps looked at from outside.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/table_builder.h"
#include "tests/support/temp_dir.h"

namespace agenda::testing {

// AGENDA_BIN_DIR (set by ctest) + "/" + name. Aborts when it is not set.
// On Windows: the test program's own directory + name + ".exe".
std::string BinaryPath(const std::string& name);

enum class StandardInput {
  kDevNull,   // reads end at once
  kOpenPipe,  // a pipe that stays open and never delivers a byte
};

struct CommandResult {
  int status = -1;  // the exit code; minus the signal for a killed process
  std::string out;
  std::string err;
};

// A command started and not yet waited for. Its output goes to files in a
// directory of its own, never into the directory it runs in.
struct StartedCommand {
  pid_t pid = -1;
  int stdin_writer = -1;
  // On Windows: the process and the pipe's writing end, as Win32 handles.
  void* process = nullptr;
  void* stdin_pipe = nullptr;
  std::shared_ptr<TempDir> output;
};

// Starts bin/agenda-purge with args in dir.
StartedCommand StartCommand(const std::string& dir, const std::vector<std::string>& args,
                            StandardInput input);

// A start with more said about the process than StartCommand says.
struct Launch {
  StandardInput input = StandardInput::kDevNull;
  // Of 0, 1 and 2: closed in the child just before the exec.
  std::set<int> closed;
  // Where standard output goes ("/dev/full"); empty: the file kept in out.
  std::string stdout_path;
  // Runs in the child just before the exec (a limit, another user); a false
  // answer ends the child with 122 instead.
  std::function<bool()> in_child;
  // The executable to run; empty: the built agenda-purge.
  std::string program;
};
StartedCommand StartCommand(const std::string& dir, const std::vector<std::string>& args,
                            const Launch& launch);
CommandResult RunCommand(const std::string& dir, const std::vector<std::string>& args,
                         const Launch& launch);
// Waits for it (killing it after a minute, which fails the calling test).
// On Windows every line break of its output must be CR LF; each becomes LF
// here, and a bare LF becomes "<LF without CR>", which no test expects.
CommandResult FinishCommand(StartedCommand& command);
CommandResult RunCommand(const std::string& dir, const std::vector<std::string>& args,
                         StandardInput input = StandardInput::kDevNull);

// The lines of text, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

// The banner the command prints first.
std::string BannerLine();

// The report line for a failure of table "agendas": the message padded to 38
// characters, " Error: ", the code right-aligned in 3, " Process: ",
// process, 11 blanks, "DBF: agendas ", then for a record above 0 (the record
// a write failed on) "Record: " and its number.
std::string Report(const std::string& message, int code, const std::string& process,
                   int record = 0);

// Five records with a memo field, the mark in records kMarkedMemoTableMarks, so
// that a run opens the memo file (agendas.dbt, MemoFileBytes(1)) too.
TableBuilder MarkedMemoTable();
inline const std::set<int> kMarkedMemoTableMarks = {1, 3, 5};

// File offset of record n (1-based) of table.
uint32_t RecordOffset(const TableBuilder& table, int n);
// bytes (a table built by table) with the flag byte of each record in marked
// set to "*".
std::string WithFlags(std::string bytes, const TableBuilder& table, const std::set<int>& marked);

// Sets the file's modification time back to 2001, so that any write shows.
void SetOldTimestamp(const std::string& path);

// Every entry of a directory with its bytes, mode and modification time
// (on Windows: its permissions as the C++ library reads them).
using DirectorySnapshot = std::map<std::string, std::string>;
DirectorySnapshot Snapshot(const std::string& dir);

// Linux only. An open-file-description lock (type F_WRLCK or F_UNLCK) on fd:
// what another station's engine takes.
bool LockBytes(int fd, uint32_t offset, uint32_t length, short type);

// Linux only. True when /proc/locks shows a process waiting for a lock on path that
// starts at offset.
bool HasBlockedLockWaiter(const std::string& path, uint32_t offset);

// Linux only. Makes launch run a copy of the built command, put in bin_dir
// for another user to reach, as the user nobody; dir, where it will run,
// becomes enterable for that user (0711). The build tree may lie below a
// directory only its owner can enter. false when a step failed.
bool LaunchAsNobody(const TempDir& bin_dir, const std::string& dir, Launch* launch);

// Linux only. Another station holding record n of a table (built by table)
// at path: an open file of its own, and on it an OFD lock on the record, a
// write lock as a mark or an edit takes or a read lock as a preview's run
// takes, from construction until Release. The file stays open until the
// object goes.
class HeldRecord {
 public:
  enum class Lock { kWrite, kRead };
  HeldRecord(const std::string& path, const TableBuilder& table, int n, Lock lock = Lock::kWrite);
  ~HeldRecord();
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;

  // Whether the station holds the record now.
  bool held() const { return held_; }
  // The station's descriptor of the table (-1 when it could not open it).
  int fd() const { return fd_; }
  // Lets the record go; false when it was not held or the unlock failed.
  bool Release();
  // Whether a process waits in the kernel for the record's lock now.
  bool HasWaiter() const;
  // Polls HasWaiter until it answers true; false after a minute.
  bool AwaitWaiter() const;

 private:
  std::string path_;
  uint32_t offset_;
  uint32_t length_;
  int fd_;
  bool held_ = false;
};

// Polls done until it answers true; false after a minute.
bool WaitUntil(const std::function<bool()>& done);

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_PURGE_COMMAND_SUPPORT_H_
