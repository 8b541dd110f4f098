// What the error box does the same on every system: where its parts stand,
// the rows of its text, the line on standard error, and what follows the box
// once it is gone.

#include "screen/terminal_message_box.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "screen/break.h"

namespace agenda {

std::vector<std::string> WrapForBox(std::string_view line, size_t width) {
  std::vector<std::string> rows;
  if (width == 0) width = 1;
  std::string current;
  size_t i = 0;
  while (i < line.size()) {
    size_t gap_start = i;
    while (i < line.size() && line[i] == ' ') ++i;
    std::string_view gap = line.substr(gap_start, i - gap_start);
    size_t word_start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    // A label ("Process:", "Error:") stays on the row of what it names: the
    // blanks after it and the next word go with it.
    while (i > word_start && line[i - 1] == ':') {
      size_t next = i;
      while (next < line.size() && line[next] == ' ') ++next;
      if (next == line.size()) break;
      i = next;
      while (i < line.size() && line[i] != ' ') ++i;
    }
    std::string_view word = line.substr(word_start, i - word_start);
    if (word.empty()) break;  // only blanks remain

    // Blanks between words stay as they are within a row; at a break they go.
    bool first_on_row = current.empty() && rows.empty();
    std::string_view before = (current.empty() && !first_on_row) ? std::string_view() : gap;
    if (current.size() + before.size() + word.size() <= width) {
      current.append(before);
      current.append(word);
      continue;
    }
    if (!current.empty()) {
      rows.push_back(current);
      current.clear();
    }
    while (word.size() > width) {
      rows.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    current.assign(word);
  }
  if (!current.empty()) rows.push_back(current);
  return rows;
}

namespace {

// The text area is at most this wide: a report of about 100 characters then
// takes two rows.
constexpr int kMaxTextWidth = 60;
// The text area is at least as wide as the title on the top border and the
// button: on a screen narrower than that box, its right border would be off
// the screen.
constexpr int kMinTextWidth = static_cast<int>(std::max(kBoxTitle.size(), kBoxButton.size()));
// Columns beside the text: a border and a blank one on each side.
constexpr int kColumnsBesideText = 4;
// Rows beside the text: the borders, a blank row above the text, and a blank
// row and the button's below it.
constexpr int kRowsBesideText = 5;

}  // namespace

bool BoxLayout::OnButton(int row, int column) const {
  return row == button_row && column >= button_column &&
         column < button_column + static_cast<int>(kBoxButton.size());
}

std::optional<BoxLayout> LayOutBox(std::string_view line, const ScreenArea& area) {
  const int text_width = std::min(kMaxTextWidth, area.columns - kColumnsBesideText);
  const int text_rows = area.lines - kRowsBesideText;
  if (text_width < kMinTextWidth || text_rows < 1) return std::nullopt;

  BoxLayout layout;
  layout.rows = WrapForBox(line, static_cast<size_t>(text_width));
  if (layout.rows.empty()) layout.rows.emplace_back();
  if (static_cast<int>(layout.rows.size()) > text_rows) {
    layout.rows.resize(static_cast<size_t>(text_rows));
  }
  size_t widest = static_cast<size_t>(kMinTextWidth);
  for (const std::string& row : layout.rows) widest = std::max(widest, row.size());

  layout.width = static_cast<int>(widest) + kColumnsBesideText;
  layout.height = static_cast<int>(layout.rows.size()) + kRowsBesideText;
  layout.top = area.top + (area.lines - layout.height) / 2;
  layout.left = area.left + (area.columns - layout.width) / 2;
  layout.title_column = layout.left + (layout.width - static_cast<int>(kBoxTitle.size())) / 2;
  layout.text_top = layout.top + 2;
  layout.text_left = layout.left + 2;
  layout.button_row = layout.top + layout.height - 2;
  layout.button_column = layout.left + (layout.width - static_cast<int>(kBoxButton.size())) / 2;
  // On the button's "O".
  layout.cursor_column = layout.button_column + 2;
  return layout;
}

void TerminalMessageBox::AfterBox(BoxOutcome outcome, std::string_view line, bool logged) {
  if (outcome == BoxOutcome::kNoRoom) {
    if (!logged) error_lines_.Write(line);
  } else if (outcome == BoxOutcome::kBreak) {
    // What the box said stays in view as after OK, with "^C" below it.
    KeepInView(line);
    std::fputs("^C\n", stdout);
    std::fflush(stdout);
    std::exit(kBreakExitCode);
  } else {
    KeepInView(line);
  }
}

void TerminalMessageBox::KeepInView(std::string_view line) {
  if (screen_ != nullptr) {
    screen_->WriteLine(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace agenda
