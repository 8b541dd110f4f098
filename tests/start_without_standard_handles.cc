// Starts a program the way a service, a scheduler or a GUI program may start
// a console program on Windows: without some of its standard handles, or
// with none at all. For the tests of the command's start-up guard; built by
// the windows preset only.
//
//   start_without_standard_handles MISSING PROGRAM [ARGUMENT...]
//
// runs PROGRAM in the current directory and ends with its exit code (125
// when it could not be started, 126 on a wrong command line). MISSING is
// either letters of "ioe", the standard input, output and error the program
// is started without (STARTF_USESTDHANDLES with those handles NULL, the
// others this program's own, inherited), or "detached": DETACHED_PROCESS,
// no console, and no handle inherited at all.

#include <windows.h>

#include <string>

#include "tests/support/quoted_argument.h"

namespace {

using agenda::testing::QuotedArgument;

constexpr int kBadCommandLine = 126;
constexpr int kNotStarted = 125;

// This program's standard handle, or NULL where the program goes without.
HANDLE Given(const std::wstring& missing, wchar_t letter, DWORD which) {
  return missing.find(letter) != std::wstring::npos ? nullptr : GetStdHandle(which);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return kBadCommandLine;
  const std::wstring missing = argv[1];
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  DWORD flags = 0;
  BOOL inherit = FALSE;
  if (missing == L"detached") {
    flags = DETACHED_PROCESS;
  } else if (!missing.empty() && missing.find_first_not_of(L"ioe") == std::wstring::npos) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Given(missing, L'i', STD_INPUT_HANDLE);
    startup.hStdOutput = Given(missing, L'o', STD_OUTPUT_HANDLE);
    startup.hStdError = Given(missing, L'e', STD_ERROR_HANDLE);
    // The handles given are passed on; the ones left NULL have nothing that
    // could stand in for them.
    inherit = TRUE;
  } else {
    return kBadCommandLine;
  }
  std::wstring line = QuotedArgument(argv[2]);
  for (int i = 3; i < argc; ++i) line += L" " + QuotedArgument(argv[i]);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                      &startup, &started)) {
    return kNotStarted;
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = kNotStarted;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  return static_cast<int>(code);
}
