// The error box on the Windows console: drawn over the visible window, whose
// cells are kept and put back afterwards, so that the screen is as it was
// once the box is gone. (Not in a screen buffer of its own: Wine's console
// on a Unix terminal stops reading keys once another buffer is active.)

#include <windows.h>
// windows.h names MessageBoxA or MessageBoxW "MessageBox", which would
// rename our own class in this file alone.
#undef MessageBox

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "screen/terminal_message_box.h"
#include "screen/terminal_status_line.h"
#include "screen/win32_break.h"

namespace agenda {
namespace {

constexpr wchar_t kCtrlC = 3;

constexpr WORD kBoxColours =
    BACKGROUND_RED | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
constexpr WORD kButtonColours = BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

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

// Paints the box in the middle of the visible window and answers where it
// stands; nothing when the window is too small for the box (LayOutBox).
std::optional<BoxLayout> Draw(HANDLE screen, std::string_view line) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return std::nullopt;
  const ScreenArea window = {info.srWindow.Top, info.srWindow.Left,
                             info.srWindow.Right - info.srWindow.Left + 1,
                             info.srWindow.Bottom - info.srWindow.Top + 1};
  std::optional<BoxLayout> laid_out = LayOutBox(line, window);
  if (!laid_out) return std::nullopt;
  const BoxLayout& layout = *laid_out;
  const int top = layout.top;
  const int left = layout.left;
  const int bottom = top + layout.height - 1;

  const size_t inner = static_cast<size_t>(layout.width - 2);
  const std::wstring rule(inner, L'\x2500');
  Put(screen, top, left, L"\x250C" + rule + L"\x2510", kBoxColours);
  for (int y = top + 1; y < bottom; ++y) {
    Put(screen, y, left, L"\x2502" + std::wstring(inner, L' ') + L"\x2502", kBoxColours);
  }
  Put(screen, bottom, left, L"\x2514" + rule + L"\x2518", kBoxColours);
  Put(screen, top, layout.title_column, Widen(kBoxTitle), kBoxColours);
  for (size_t i = 0; i < layout.rows.size(); ++i) {
    Put(screen, layout.text_top + static_cast<int>(i), layout.text_left, Widen(layout.rows[i]),
        kBoxColours);
  }
  Put(screen, layout.button_row, layout.button_column, Widen(kBoxButton), kButtonColours);
  const COORD cursor = {static_cast<SHORT>(layout.cursor_column),
                        static_cast<SHORT>(layout.button_row)};
  SetConsoleCursorPosition(screen, cursor);
  return laid_out;
}

bool ClickOnButton(const MOUSE_EVENT_RECORD& mouse, const BoxLayout& layout) {
  if ((mouse.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED) == 0 || mouse.dwEventFlags != 0) {
    return false;
  }
  return layout.OnButton(mouse.dwMousePosition.Y, mouse.dwMousePosition.X);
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

// Waits for OK or a Ctrl-C (break_event, when there is one), redrawing when
// the window changes size.
BoxOutcome RunBox(HANDLE input, HANDLE screen, std::string_view line, HANDLE break_event) {
  std::optional<BoxLayout> layout = Draw(screen, line);
  if (!layout) return BoxOutcome::kNoRoom;
  for (;;) {
    if (break_event != nullptr) {
      const HANDLE awaited[2] = {break_event, input};
      const DWORD woken = WaitForMultipleObjects(2, awaited, FALSE, INFINITE);
      if (woken == WAIT_OBJECT_0) return BoxOutcome::kBreak;
      if (woken != WAIT_OBJECT_0 + 1) return BoxOutcome::kEndOfInput;
    }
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
        if (ClickOnButton(event.Event.MouseEvent, *layout)) return BoxOutcome::kAcknowledged;
        break;
      case WINDOW_BUFFER_SIZE_EVENT:
        // Drawn again at its new place; the window as it was before the box
        // comes back when the box goes.
        layout = Draw(screen, line);
        if (!layout) return BoxOutcome::kNoRoom;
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

  // A click arrives as a mouse event. Ctrl-C stays processed: the console
  // calls the break handler, which wakes the box (BreakToBox). A console
  // told to pass it on as a key may drop it instead (Wine 10's on a Unix
  // terminal wakes the read with no event at all), and a terminal under
  // Wine 8 makes it a signal before any console sees it; the handler is
  // called in every case.
  DWORD input_mode = 0;
  GetConsoleMode(input, &input_mode);
  SetConsoleMode(input, ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT |
                            ENABLE_EXTENDED_FLAGS);
  BoxOutcome outcome;
  {
    const BreakToBox break_to_box;
    SavedWindow saved(output);
    outcome = RunBox(input, output, line, break_to_box.Event());
  }
  SetConsoleMode(input, input_mode);

  AfterBox(outcome, line, logged);
}

}  // namespace agenda
