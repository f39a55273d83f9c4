#include "platform/system_message.hpp"

#include <windows.h>

#include "wide_text.hpp"

namespace platform {

// The runtime library's own rendering goes through the ANSI code page, so the UTF-16
// text is asked for here and converted.
std::string system_message(int code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return "Unknown error " + std::to_string(code);
  std::wstring message(text, length);
  ::LocalFree(text);
  // The system ends its messages with a line break.
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  return win32::to_utf8(message);
}

}  // namespace platform
