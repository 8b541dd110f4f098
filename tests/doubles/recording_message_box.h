#ifndef AGENDA_TESTS_DOUBLES_RECORDING_MESSAGE_BOX_H_
#define AGENDA_TESTS_DOUBLES_RECORDING_MESSAGE_BOX_H_

// For tests: an error box that keeps the lines it was asked to show, and
// returns at once. Part of agenda_testing.

#include <string>
#include <string_view>
#include <vector>

#include "screen/message_box.h"

namespace agenda {

class RecordingMessageBox : public MessageBox {
 public:
  void ShowError(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace agenda

#endif  // AGENDA_TESTS_DOUBLES_RECORDING_MESSAGE_BOX_H_
