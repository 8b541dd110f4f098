#ifndef AGENDA_PURGE_EXIT_STATUS_H_
#define AGENDA_PURGE_EXIT_STATUS_H_

namespace agenda {

// The command's exit codes. A run-time error stop exits with its I/O code;
// Ctrl-C ends with kBreakExitCode (255, screen/break.h), wherever it is acted on.
inline constexpr int kExitSuccess = 0;  // the whole job was done
inline constexpr int kExitFailure = 1;  // not found, no memory, open failed, a write or read failed
inline constexpr int kExitUsage = 2;    // an argument the command does not take

}  // namespace agenda

#endif  // AGENDA_PURGE_EXIT_STATUS_H_
