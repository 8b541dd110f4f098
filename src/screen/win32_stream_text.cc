// Text on a standard stream of the Windows program: characters on a
// console, bytes anywhere else.

#include <io.h>
#include <windows.h>

#include <string>

#include "screen/stream_text.h"

namespace agenda {

bool WriteStreamText(std::FILE* stream, std::string_view text) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C library's handle
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
  }
  // What the stream holds still goes first.
  const bool flushed = std::fflush(stream) == 0;
  if (text.empty()) return flushed;
  const int size = static_cast<int>(text.size());
  const int wide_size = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (wide_size <= 0) return false;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), wide_size);
  // The console starts each line break's next line at its first column.
  DWORD written = 0;
  const bool wrote =
      WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
  return flushed && wrote && written == wide.size();
}

}  // namespace agenda
