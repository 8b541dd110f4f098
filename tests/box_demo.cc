// Prints two lines, reports a failed allocation through the program's error
// box, then prints "after the box" and ends with 0. The terminal tests of
// the box drive it.
#include <cstdio>

#include "errors/error_object.h"
#include "screen/message_box.h"

int main() {
  std::printf("box demo: first line before the box\n");
  std::printf("box demo: second line before the box\n");
  agenda::TerminalMessageBox box;
  agenda::ErrorObject errors(box);
  errors.ReportError(514, "DBFInitAllocateDBF", "agendas", "");
  std::printf("after the box\n");
  return 0;
}
