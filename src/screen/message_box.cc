#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "screen/terminal_message_box.h"
#include "screen/terminal_status_line.h"

// Last: curses defines macros (move, erase, refresh, and one per terminal
// capability) that would spoil the standard headers.
#include <curses.h>
#include <term.h>

namespace agenda {
namespace {

constexpr int kCtrlC = 3;
constexpr int kEscape = 27;

// Colour pairs of the error style.
constexpr short kBoxPair = 1;
constexpr short kButtonPair = 2;

volatile sig_atomic_t break_while_boxed = 0;

void NoteBreak(int) { break_while_boxed = 1; }

bool TerminalCanShowBox() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

// Whether the terminal database knows TERM as a screen terminal. Asked before
// newterm, because a newterm that fails keeps memory it never gives back.
bool TerminalKnown() {
  int answer = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &answer) != OK) return false;
  del_curterm(cur_term);
  return true;
}

// Paints the box in the middle of the screen and answers where it stands;
// nothing when the screen is too small for the box (LayOutBox).
std::optional<BoxLayout> Draw(std::string_view line) {
  std::optional<BoxLayout> laid_out = LayOutBox(line, ScreenArea{0, 0, COLS, LINES});
  if (!laid_out) return std::nullopt;
  const BoxLayout& layout = *laid_out;
  const int top = layout.top;
  const int left = layout.left;
  const int bottom = top + layout.height - 1;
  const int right = left + layout.width - 1;

  erase();
  int box_attr = has_colors() ? static_cast<int>(COLOR_PAIR(kBoxPair)) : 0;
  int button_attr = has_colors() ? static_cast<int>(COLOR_PAIR(kButtonPair) | A_BOLD)
                                 : static_cast<int>(A_REVERSE);
  attrset(box_attr);
  for (int y = top; y <= bottom; ++y) mvhline(y, left, ' ', layout.width);
  mvaddch(top, left, ACS_ULCORNER);
  mvhline(top, left + 1, ACS_HLINE, layout.width - 2);
  mvaddch(top, right, ACS_URCORNER);
  mvvline(top + 1, left, ACS_VLINE, layout.height - 2);
  mvvline(top + 1, right, ACS_VLINE, layout.height - 2);
  mvaddch(bottom, left, ACS_LLCORNER);
  mvhline(bottom, left + 1, ACS_HLINE, layout.width - 2);
  mvaddch(bottom, right, ACS_LRCORNER);

  attron(A_BOLD);
  mvaddnstr(top, layout.title_column, kBoxTitle.data(), static_cast<int>(kBoxTitle.size()));
  attroff(A_BOLD);

  for (size_t i = 0; i < layout.rows.size(); ++i) {
    mvaddnstr(layout.text_top + static_cast<int>(i), layout.text_left, layout.rows[i].c_str(),
              static_cast<int>(layout.rows[i].size()));
  }

  attrset(button_attr);
  mvaddnstr(layout.button_row, layout.button_column, kBoxButton.data(),
            static_cast<int>(kBoxButton.size()));
  attrset(0);
  move(layout.button_row, layout.cursor_column);
  refresh();
  return laid_out;
}

bool ClickOnButton(const BoxLayout& layout) {
  MEVENT event;
  if (getmouse(&event) != OK) return false;
  if ((event.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED)) == 0) return false;
  return layout.OnButton(event.y, event.x);
}

// Waits for OK, redrawing when the terminal changes size.
BoxOutcome RunBox(std::string_view line, bool break_allowed) {
  std::optional<BoxLayout> layout = Draw(line);
  if (!layout) return BoxOutcome::kNoRoom;
  for (;;) {
    errno = 0;
    int key = getch();
    if (break_while_boxed != 0 || (break_allowed && key == kCtrlC)) return BoxOutcome::kBreak;
    switch (key) {
      case ERR:
        // A signal other than Ctrl-C interrupts the wait; anything else is
        // the end of the input, and nothing could ever press OK.
        if (errno == EINTR) continue;
        return BoxOutcome::kEndOfInput;
      case '\n':
      case '\r':
      case ' ':
      case kEscape:
      case KEY_ENTER:
        return BoxOutcome::kAcknowledged;
      case KEY_MOUSE:
        if (ClickOnButton(*layout)) return BoxOutcome::kAcknowledged;
        break;
      case KEY_RESIZE:
        layout = Draw(line);
        if (!layout) return BoxOutcome::kNoRoom;
        break;
      default:
        break;
    }
  }
}

// A string capability of the terminal set up now, or nullptr when it has
// none (tigetstr answers (char*)-1 for a name that is not a string one).
const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  const char* not_a_string =
      reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
  if (value == not_a_string || value == nullptr || value[0] == '\0') return nullptr;
  return value;
}

// Whether the terminal set up now keeps the page apart while a full-screen
// program runs, and gives it back at its end.
bool HasAlternateScreen() {
  return StringCapability("smcup") != nullptr && StringCapability("rmcup") != nullptr;
}

int PutToStdout(int c) { return std::putchar(c); }

// Clears the screen of the terminal set up now and writes lines again.
void RedrawLines(std::string_view text) {
  if (const char* clear = StringCapability("clear")) {
    tputs(clear, 1, PutToStdout);
  } else {
    std::fputc('\n', stdout);  // at least leave the box's last row
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void TerminalMessageBox::ShowError(std::string_view line) {
  // The report, in a box or on standard error, never shares a row with it.
  EraseStatusLine();
  if (!TerminalCanShowBox()) {
    error_lines_.Write(line);
    return;
  }
  // The box goes when it is acknowledged; a log on standard error keeps the
  // line, written first, so that it is there whatever the box's end.
  const bool logged = isatty(STDERR_FILENO) != 1;
  if (logged) error_lines_.Write(line);
  std::fflush(stdout);

  // Ctrl-C while the box is up must restore the terminal before the program
  // ends, so the box takes SIGINT for as long as it is shown. Installed before
  // newterm, which then leaves SIGINT alone. No SA_RESTART: the wait for a
  // key returns and sees the break. A program started with Ctrl-C ignored
  // keeps ignoring it, also as a key in the box.
  struct sigaction on_break = {};
  struct sigaction before = {};
  sigaction(SIGINT, nullptr, &before);
  bool break_allowed = before.sa_handler != SIG_IGN;
  on_break.sa_handler = break_allowed ? NoteBreak : SIG_IGN;
  sigemptyset(&on_break.sa_mask);
  break_while_boxed = 0;
  sigaction(SIGINT, &on_break, nullptr);

  // newterm rather than initscr: initscr ends the program when the terminal
  // cannot be set up, newterm returns null and the line goes to stderr.
  SCREEN* screen = TerminalKnown() ? newterm(nullptr, stdout, stdin) : nullptr;
  if (screen == nullptr) {
    sigaction(SIGINT, &before, nullptr);
    if (!logged) error_lines_.Write(line);
    return;
  }
  set_term(screen);
  raw();  // Ctrl-C arrives as a key, Ctrl-Z and Ctrl-\ do nothing
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED, nullptr);
  mouseinterval(0);
  if (has_colors()) {
    start_color();
    init_pair(kBoxPair, COLOR_WHITE, COLOR_RED);
    init_pair(kButtonPair, COLOR_BLACK, COLOR_WHITE);
  }

  BoxOutcome outcome = RunBox(line, break_allowed);

  // endwin leaves the alternate screen, so the lines printed before the box
  // are back as they were. A terminal without one (vt100, linux) keeps the
  // box painted over them: there the screen is cleared and the lines the
  // console kept are written again, the cursor below the last as before.
  endwin();
  if (!HasAlternateScreen()) RedrawLines(screen_ == nullptr ? "" : screen_->LinesOnScreen());
  delscreen(screen);
  sigaction(SIGINT, &before, nullptr);

  AfterBox(outcome, line, logged);
}

}  // namespace agenda
