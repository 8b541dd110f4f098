#ifndef AGENDA_TESTS_SUPPORT_QUOTED_ARGUMENT_H_
#define AGENDA_TESTS_SUPPORT_QUOTED_ARGUMENT_H_

// Windows only: building the command line a started program splits again.

#include <string>

namespace agenda::testing {

// argument as one word of a command line that the C library of the started
// program splits back into exactly argument: unchanged when it holds no
// blank, tab or quote and is not empty; otherwise quoted, with the
// backslashes before a quote or the closing quote doubled.
std::wstring QuotedArgument(const std::wstring& argument);

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_QUOTED_ARGUMENT_H_
