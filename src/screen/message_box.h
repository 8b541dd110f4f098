#ifndef AGENDA_SCREEN_MESSAGE_BOX_H_
#define AGENDA_SCREEN_MESSAGE_BOX_H_

#include <string_view>

namespace agenda {

// The modal error box: shows one line and returns once the user pressed OK.
// The program's own is TerminalMessageBox (terminal_message_box.h).
class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void ShowError(std::string_view line) = 0;
};

}  // namespace agenda

#endif  // AGENDA_SCREEN_MESSAGE_BOX_H_
