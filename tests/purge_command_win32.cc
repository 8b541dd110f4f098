// Running the command on Windows: CreateProcessW, its output into files.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/purge_command_support.h"
#include "tests/support/quoted_argument.h"

namespace agenda::testing {
namespace {

// Starts a program with its standard streams redirected, waits for it and gathers what it printed,
// and offers file helpers for the tests around such runs. StartCommand creates the output files
// and hands the process handle, and any open input pipe, to FinishCommand through StartedCommand.
// FinishCommand must run once per started command, since it closes those handles and reads the
// files only after the process has ended. Setup failures abort instead of returning an error.
constexpr DWORD kPatienceMilliseconds = 60 * 1000;

std::wstring Wide(const std::string& text) { return std::filesystem::path(text).wstring(); }

// Returns the same handle so that the call can wrap an expression. CreatePipe is given no security
// attributes, so neither end is inheritable until the reader passes through here. The writer stays
// private to this process; a copy in the child would keep its own input from ever reaching end of
// file.
HANDLE Inheritable(HANDLE handle) {
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

HANDLE CreateOutputFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// LF for each CR LF; a bare LF is marked so that the comparison fails.
std::string FromCrLf(const std::string& text) {
  // "a\r\nb\n" becomes "a\nb<LF without CR>\n": the CR is dropped only directly before an LF, and
  // a lone CR is kept.
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      lines += "<LF without CR>";
    }
    lines.push_back(text[i]);
  }
  return lines;
}

}  // namespace

std::string BinaryPath(const std::string& name) {
  wchar_t self[MAX_PATH * 2];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  // A path that does not fit is cut short and the buffer size returned, so a length equal to the
  // size is a failure too.
  if (length == 0 || length >= MAX_PATH * 2) std::abort();
  return (std::filesystem::path(self).parent_path() / (name + ".exe")).string();
}

StartedCommand StartCommand(const std::string& dir, const std::vector<std::string>& args,
                            const Launch& launch) {
  // Closed standard descriptors and code run in a forked child are Linux's;
  // the tests that ask for them are built on Linux only.
  if (!launch.closed.empty() || launch.in_child) {
    std::fprintf(stderr, "StartCommand: closed descriptors and in_child are Linux only\n");
    std::abort();
  }
  StartedCommand command;
  command.output = std::make_shared<TempDir>();
  const std::string program = launch.program.empty() ? BinaryPath("agenda-purge") : launch.program;
  const StandardInput input = launch.input;
  // CreateProcessW gets no separate application name below, so the quoted program must come first
  // in the line.
  std::wstring line = QuotedArgument(Wide(program));
  for (const std::string& a : args) line += L" " + QuotedArgument(Wide(a));

  HANDLE in = INVALID_HANDLE_VALUE;
  if (input == StandardInput::kOpenPipe) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!CreatePipe(&reader, &writer, nullptr, 0)) std::abort();
    in = Inheritable(reader);
    command.stdin_pipe = writer;
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
  }
  HANDLE out = CreateOutputFile(launch.stdout_path.empty() ? command.output->File("out")
                                                           : launch.stdout_path);
  HANDLE err = CreateOutputFile(command.output->File("err"));
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    std::abort();
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started{};
  std::wstring working = Wide(dir);
  // CreateProcessW may write into the command line, hence the mutable line.data(). TRUE lets the
  // child inherit the three stream handles.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, working.c_str(),
                      &startup, &started)) {
    std::abort();
  }
  CloseHandle(started.hThread);
  // The child holds its own copies; these would otherwise stay open in the parent.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  command.process = started.hProcess;
  command.pid = static_cast<pid_t>(started.dwProcessId);
  return command;
}

CommandResult FinishCommand(StartedCommand& command) {
  CommandResult result;
  HANDLE process = static_cast<HANDLE>(command.process);
  // An open input pipe is closed only after this wait, so a command that reads to end of input
  // runs into the time limit.
  if (WaitForSingleObject(process, kPatienceMilliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process, 1);
    // TerminateProcess only requests the end; waiting again ensures the process is gone before its
    // output is read.
    WaitForSingleObject(process, INFINITE);
    result.status = -1000;  // never a real exit code: the test fails
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    result.status = static_cast<int>(code);
  }
  CloseHandle(process);
  if (command.stdin_pipe != nullptr) {
    CloseHandle(static_cast<HANDLE>(command.stdin_pipe));
    command.stdin_pipe = nullptr;
  }
  result.out = FromCrLf(ReadWholeFile(command.output->File("out")));
  result.err = FromCrLf(ReadWholeFile(command.output->File("err")));
  command.process = nullptr;
  command.pid = -1;
  return result;
}

void SetOldTimestamp(const std::string& path) {
  using namespace std::chrono;
  // file_clock may count from another epoch than the system clock, so the Unix seconds (11,323
  // days of 86,400) are converted.
  const auto in_2001 = file_clock::from_sys(sys_seconds(seconds(978307200)));  // 2001-01-01
  std::error_code error;
  std::filesystem::last_write_time(path, in_2001, error);
  if (error) std::abort();
}

DirectorySnapshot Snapshot(const std::string& dir) {
  DirectorySnapshot snapshot;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Taken without following links, so a symbolic link is not a regular file here and adds no
    // bytes.
    const auto status = entry.symlink_status();
    std::string state =
        "mode " + std::to_string(static_cast<unsigned>(status.permissions())) + " mtime " +
        std::to_string(std::filesystem::last_write_time(entry.path()).time_since_epoch().count());
    if (std::filesystem::is_regular_file(status)) {
      state += " bytes " + ReadWholeFile(entry.path().string());
    }
    snapshot[entry.path().filename().string()] = state;
  }
  return snapshot;
}

}  // namespace agenda::testing
