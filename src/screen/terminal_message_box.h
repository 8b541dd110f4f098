#ifndef AGENDA_SCREEN_TERMINAL_MESSAGE_BOX_H_
#define AGENDA_SCREEN_TERMINAL_MESSAGE_BOX_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/line_output.h"
#include "screen/message_box.h"
#include "screen/terminal_console.h"

namespace agenda {

// How the box was left, as each system's wait for OK tells it.
enum class BoxOutcome {
  kAcknowledged,  // OK: Enter, Space, Esc or a click on the button
  kEndOfInput,    // nothing could ever press OK
  kBreak,         // Ctrl-C
  kNoRoom,        // the screen is too small for the box
};

// The program's box. When standard input and output are terminals and TERM is
// set and not "dumb": a modal box titled "Error" drawn with ncurses, the line
// wrapped inside, one OK button (Enter, Space, Esc or a mouse click), and the
// screen as it was afterwards: a terminal with an alternate screen gets its
// own page back, on any other the screen is cleared and the lines the
// console kept are written again. When standard error is not a terminal
// then (`agenda-purge 2>err.log`), the line goes there too, so the log holds
// it. Otherwise, and whenever the terminal cannot be set up, the line exactly
// as given on standard error, and no wait. The wait ends at the end of the
// input as at OK; Ctrl-C while the box is up restores the screen, and after
// the line kept in view prints one "^C" and ends the program with
// kBreakExitCode. Once the box is gone (OK or Ctrl-C), the line is written
// once on the screen below the lines before it, so that what it said stays
// in view.
class TerminalMessageBox : public MessageBox {
 public:
  // error_lines writes the line on standard error and remembers whether it
  // arrived. screen, when given, is the console whose lines come back after
  // the box and that writes the line after it; without one the line goes to
  // standard output. Both are borrowed and must outlive this object.
  explicit TerminalMessageBox(LineOutput& error_lines, TerminalConsole* screen = nullptr)
      : error_lines_(error_lines), screen_(screen) {}
  void ShowError(std::string_view line) override;

 private:
  // What follows the box once it is gone, the same on every system: where
  // there was no room for it, the line on standard error unless logged says
  // it is there already; after Ctrl-C, the line kept in view, then "^C" and
  // the end of the program with kBreakExitCode; otherwise the line kept in
  // view.
  void AfterBox(BoxOutcome outcome, std::string_view line, bool logged);
  // Writes line on the screen once the box is gone.
  void KeepInView(std::string_view line);

  LineOutput& error_lines_;
  TerminalConsole* screen_;
};

// The box's title as it stands on its top border, and its one button.
inline constexpr std::string_view kBoxTitle = " Error ";
inline constexpr std::string_view kBoxButton = "[ OK ]";

// The part of the screen the box is centred in: its top row and left column
// as the system counts them, and how many columns and lines it has.
struct ScreenArea {
  int top = 0;
  int left = 0;
  int columns = 0;
  int lines = 0;
};

// Where each part of the box stands, in the screen's own rows and columns:
// what each system paints with its own calls, and where its clicks count.
struct BoxLayout {
  int top = 0;                    // the top border's row
  int left = 0;                   // the left border's column
  int height = 0;                 // rows, both borders included
  int width = 0;                  // columns, both borders included
  int title_column = 0;           // where kBoxTitle starts on the top border
  int text_top = 0;               // the row of the first text row
  int text_left = 0;              // the column every text row starts at
  std::vector<std::string> rows;  // the report's rows, at least one
  int button_row = 0;             // the row of kBoxButton
  int button_column = 0;          // where kBoxButton starts
  int cursor_column = 0;          // where the cursor waits on the button row

  // Whether the cell at row and column is one of the button's.
  bool OnButton(int row, int column) const;
};

// The box for line in the middle of area: the text area at most 60 columns
// wide and within a blank column inside each border, the report wrapped into
// it (WrapForBox) and cut to the rows that fit between a blank row below the
// top border and the blank row and button row above the bottom one; the box
// lies wholly in area. Empty when the area has no room for one row of text,
// or for a text area as wide as the title or the button.
std::optional<BoxLayout> LayOutBox(std::string_view line, const ScreenArea& area);

// The rows of line inside a box whose text area is width characters wide:
// broken at blanks, the blanks at a break dropped and those between words
// kept; a word that ends in ":" is a label and keeps the word after it on
// its row; a word (or a label with its word) longer than width is cut into
// pieces of width.
std::vector<std::string> WrapForBox(std::string_view line, size_t width);

}  // namespace agenda

#endif  // AGENDA_SCREEN_TERMINAL_MESSAGE_BOX_H_
