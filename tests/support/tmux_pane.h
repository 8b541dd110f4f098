#ifndef AGENDA_TESTS_SUPPORT_TMUX_PANE_H_
#define AGENDA_TESTS_SUPPORT_TMUX_PANE_H_

// A real terminal for the tests that need one (Linux): a tmux server of the
// test's own, its socket in a temporary directory, with one 100x30 pane (or
// the size asked for) running a command. tmux must be installed
// (TmuxMissing says when it is not).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace agenda::testing {

class TmuxPane {
 public:
  // patience: how long WaitFor captures before it gives up.
  explicit TmuxPane(std::chrono::milliseconds patience = std::chrono::seconds(60));
  // Ends the server and everything in its pane.
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Runs tmux with args on this server (never on the one the test may run
  // in); its standard output, and in *status its exit status.
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

  // Starts command in the pane: one word is a shell command line (tmux runs
  // it with its shell), more words a program and its arguments. false when
  // tmux did not start it.
  bool Start(const std::vector<std::string>& command, int width = 100, int height = 30);
  // The same, and every byte the pane receives is appended to the file log.
  // The command line waits until the log is attached: a command that is over
  // within milliseconds would otherwise draw before anything keeps it.
  bool StartLogged(const std::string& command, const std::string& log);

  // What the log of StartLogged holds once ready says yes of it, or when the
  // patience runs out. tmux hands the pane's bytes to the log through a
  // process of its own, later than it shows them: the log holds a write
  // once it holds a later one.
  std::string WaitForLog(const std::function<bool(const std::string&)>& ready);

  // What the pane shows now; joined: rows that tmux wrapped joined again.
  std::string Capture(bool joined = false);
  // Captures (joined, as Capture) until ready says yes or the patience runs
  // out; the last capture either way. The pane shows what its program wrote
  // only once tmux has read it, later than the program may have ended: a
  // test that looks at the screen waits for the last thing the program
  // writes, and every earlier write is on the screen with it.
  std::string WaitFor(const std::function<bool(const std::string&)>& ready, bool joined = false);
  // Sends keys to the pane (tmux send-keys words); false when tmux failed.
  bool SendKeys(const std::vector<std::string>& keys);

  // A file beside the server's socket, for the pane's command to write.
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  TempDir dir_;
  std::chrono::milliseconds patience_;
  std::string log_;  // the file of StartLogged, or ""
};

// text as one word of a shell command line, such as a pane's: in single
// quotes, each single quote of text written as '\''.
std::string ShellQuoted(const std::string& text);

// The exit code that a pane's command line wrote to path (a line: "echo $? >
// path"), once it is there; nothing when it is not there within patience.
std::optional<int> WaitForStatus(const std::string& path, std::chrono::milliseconds patience);

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_TMUX_PANE_H_
