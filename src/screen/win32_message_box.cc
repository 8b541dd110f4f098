// The error box on the Windows console: drawn over the visible window, whose
// cells are kept and put back afterwards, so that the screen is as it was
// once the box is gone. (Not in a screen buffer of its own: Wine's console
// on a Unix terminal stops reading keys once another buffer is active.)

#include <windows.h>
// windows.h names MessageBoxA or MessageBoxW "MessageBox", which would
// rename our own class in this file alone.
#undef MessageBox

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "screen/terminal_message_box.h"
#include "screen/terminal_status_line.h"
#include "screen/win32_break.h"

namespace agenda {
namespace {

constexpr std::string_view kTitle = "Error";
constexpr std::string_view kButton = "[ OK ]";
// The box's text area is at most this wide, as on Linux.
constexpr int kMaxTextWidth = 60;
constexpr wchar_t kCtrlC = 3;

constexpr WORD kBoxColours =
    BACKGROUND_RED | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
constexpr WORD kButtonColours = BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Where the box and its button stand on the screen.
struct Layout {
  int top = 0;
  int left = 0;
  int height = 0;
  int width = 0;
  int button_row = 0;
  int button_column = 0;
};

void Put(HANDLE screen, int row, int column, const std::wstring& text, WORD colours) {
  if (text.empty()) return;
  const COORD at = {static_cast<SHORT>(column), static_cast<SHORT>(row)};
  DWORD written = 0;
  WriteConsoleOutputCharacterW(screen, text.c_str(), static_cast<DWORD>(text.size()), at, &written);
  FillConsoleOutputAttribute(screen, colours, static_cast<DWORD>(text.size()), at, &written);
}

std::wstring Widen(std::string_view text) {
  std::wstring wide;
  for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

// Draws the box in the middle of the visible window; false when the window
// is too small for even one line of text.
bool Draw(HANDLE screen, std::string_view line, Layout& layout) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return false;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int lines = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int text_width = std::min(kMaxTextWidth, columns - 4);
  const int text_rows = lines - 5;
  if (text_width < static_cast<int>(kButton.size()) || text_rows < 1) return false;

  std::vector<std::string> rows = WrapForBox(line, static_cast<size_t>(text_width));
  if (rows.empty()) rows.emplace_back();
  if (static_cast<int>(rows.size()) > text_rows) rows.resize(static_cast<size_t>(text_rows));
  size_t widest = std::max(kTitle.size() + 2, kButton.size());
  for (const std::string& row : rows) widest = std::max(widest, row.size());
  layout.width = static_cast<int>(widest) + 4;
  layout.height = static_cast<int>(rows.size()) + 5;
  layout.top = info.srWindow.Top + (lines - layout.height) / 2;
  layout.left = info.srWindow.Left + (columns - layout.width) / 2;
  layout.button_row = layout.top + layout.height - 2;
  layout.button_column = layout.left + (layout.width - static_cast<int>(kButton.size())) / 2;

  const size_t inner = static_cast<size_t>(layout.width - 2);
  const std::wstring rule(inner, L'\x2500');
  Put(screen, layout.top, layout.left, L"\x250C" + rule + L"\x2510", kBoxColours);
  for (int y = 1; y < layout.height - 1; ++y) {
    Put(screen, layout.top + y, layout.left, L"\x2502" + std::wstring(inner, L' ') + L"\x2502",
        kBoxColours);
  }
  Put(screen, layout.top + layout.height - 1, layout.left, L"\x2514" + rule + L"\x2518",
      kBoxColours);
  const int title_column = layout.left + (layout.width - static_cast<int>(kTitle.size()) - 2) / 2;
  Put(screen, layout.top, title_column, L" " + Widen(kTitle) + L" ", kBoxColours);
  for (size_t i = 0; i < rows.size(); ++i) {
    Put(screen, layout.top + 2 + static_cast<int>(i), layout.left + 2, Widen(rows[i]), kBoxColours);
  }
  Put(screen, layout.button_row, layout.button_column, Widen(kButton), kButtonColours);
  const COORD cursor = {static_cast<SHORT>(layout.button_column + 2),
                        static_cast<SHORT>(layout.button_row)};
  SetConsoleCursorPosition(screen, cursor);
  return true;
}

bool ClickOnButton(const MOUSE_EVENT_RECORD& mouse, const Layout& layout) {
  if ((mouse.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED) == 0 || mouse.dwEventFlags != 0) {
    return false;
  }
  const int x = mouse.dwMousePosition.X;
  return mouse.dwMousePosition.Y == layout.button_row && x >= layout.button_column &&
         x < layout.button_column + static_cast<int>(kButton.size());
}

// The cells of the visible window and the cursor, as they were.
class SavedWindow {
 public:
  explicit SavedWindow(HANDLE screen) : screen_(screen) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return;
    area_ = info.srWindow;
    cursor_ = info.dwCursorPosition;
    size_ = {static_cast<SHORT>(area_.Right - area_.Left + 1),
             static_cast<SHORT>(area_.Bottom - area_.Top + 1)};
    cells_.resize(static_cast<size_t>(size_.X) * static_cast<size_t>(size_.Y));
    SMALL_RECT read = area_;
    saved_ = ReadConsoleOutputW(screen, cells_.data(), size_, COORD{0, 0}, &read) != 0;
  }
  ~SavedWindow() {
    if (!saved_) return;
    SMALL_RECT write = area_;
    WriteConsoleOutputW(screen_, cells_.data(), size_, COORD{0, 0}, &write);
    SetConsoleCursorPosition(screen_, cursor_);
  }
  SavedWindow(const SavedWindow&) = delete;
  SavedWindow& operator=(const SavedWindow&) = delete;

 private:
  HANDLE screen_;
  SMALL_RECT area_{};
  COORD cursor_{};
  COORD size_{};
  std::vector<CHAR_INFO> cells_;
  bool saved_ = false;
};

// Waits for OK, redrawing when the window changes size.
BoxOutcome RunBox(HANDLE input, HANDLE screen, std::string_view line) {
  Layout layout;
  if (!Draw(screen, line, layout)) return BoxOutcome::kNoRoom;
  for (;;) {
    INPUT_RECORD event;
    DWORD got = 0;
    // A failed read is the end of the input: nothing could ever press OK.
    if (!ReadConsoleInputW(input, &event, 1, &got) || got == 0) return BoxOutcome::kEndOfInput;
    switch (event.EventType) {
      case KEY_EVENT: {
        const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
        if (!key.bKeyDown) break;
        if (key.uChar.UnicodeChar == kCtrlC) return BoxOutcome::kBreak;
        switch (key.wVirtualKeyCode) {
          case VK_RETURN:
          case VK_SPACE:
          case VK_ESCAPE:
            return BoxOutcome::kAcknowledged;
          default:
            break;
        }
        if (key.uChar.UnicodeChar == L'\r' || key.uChar.UnicodeChar == L' ' ||
            key.uChar.UnicodeChar == 27) {
          return BoxOutcome::kAcknowledged;
        }
        break;
      }
      case MOUSE_EVENT:
        if (ClickOnButton(event.Event.MouseEvent, layout)) return BoxOutcome::kAcknowledged;
        break;
      case WINDOW_BUFFER_SIZE_EVENT:
        // Drawn again at its new place; the window as it was before the box
        // comes back when the box goes.
        if (!Draw(screen, line, layout)) return BoxOutcome::kNoRoom;
        break;
      default:
        break;
    }
  }
}

}  // namespace

void TerminalMessageBox::ShowError(std::string_view line) {
  // The report, in a box or on standard error, never shares a row with it.
  EraseStatusLine();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsConsole(input) || !IsConsole(output)) {
    error_lines_.Write(line);
    return;
  }
  // The box goes when it is acknowledged; a log on standard error
  // (agenda-purge 2> err.log) keeps the line, written first, so that it is
  // there whatever the box's end.
  const bool logged = !IsConsole(GetStdHandle(STD_ERROR_HANDLE));
  if (logged) error_lines_.Write(line);
  std::fflush(stdout);

  // Ctrl-C arrives as a key (no processed input), a click as a mouse event.
  DWORD input_mode = 0;
  GetConsoleMode(input, &input_mode);
  SetConsoleMode(input, ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  BoxOutcome outcome;
  {
    BreakAsKey break_as_key;
    SavedWindow saved(output);
    outcome = RunBox(input, output, line);
  }
  SetConsoleMode(input, input_mode);

  AfterBox(outcome, line, logged);
}

}  // namespace agenda
