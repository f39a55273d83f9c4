#include "command_line.hpp"

namespace platform::win32 {

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // the closing quote follows them
  quoted += L'"';
  return quoted;
}

std::optional<std::wstring> command_line(std::wstring_view program,
                                         const std::vector<std::wstring>& arguments) {
  // The program's name ends at its closing quote; a path cannot contain one.
  if (program.find(L'"') != std::wstring_view::npos ||
      program.find(L'\0') != std::wstring_view::npos) {
    return std::nullopt;
  }
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const std::wstring& argument : arguments) {
    if (argument.find(L'\0') != std::wstring::npos) return std::nullopt;
    line += L' ';
    line += quote_argument(argument);
  }
  return line;
}

}  // namespace platform::win32
