#ifndef AGENDA_TESTS_SUPPORT_INSTALLED_TOOLS_H_
#define AGENDA_TESTS_SUPPORT_INSTALLED_TOOLS_H_

// The tools beyond the build that some tests need (Linux): tmux for a real
// terminal, the independent dBASE tools as oracles. Where one is missing the
// test skips with the answer of these functions as its reason, so that a
// system with only the build's own packages runs every other test.

#include <string>

namespace agenda::testing {

// Empty when tmux runs (found on PATH); otherwise why a test that needs it
// skips.
std::string TmuxMissing();

// Empty when /usr/bin/python3 (Debian's, which loads Debian's modules)
// imports the Python module; otherwise why a test that needs it skips,
// naming the Debian package that brings it.
std::string PythonModuleMissing(const std::string& module, const std::string& package);

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_INSTALLED_TOOLS_H_
