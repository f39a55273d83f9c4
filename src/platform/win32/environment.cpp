#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/environment.hpp"
#include "wide_text.hpp"

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wide_name = win32::to_wide(name);
  std::wstring value(128, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    // 0 is an empty value, or no variable at all when the system says so.
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return win32::to_utf8_exact(value);
    }
    value.resize(length);  // the size needed, terminator included
  }
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  // The narrow argv went through the ANSI code page; the system keeps the UTF-16 original.
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    result.push_back(win32::to_utf8(arguments[i]));
  ::LocalFree(arguments);
  return result;
}

}  // namespace platform
