/*
 * Matches pipe names by case-sensitive text alone; the empty name of a failed lookup therefore
 * counts as no terminal.
 */
#include "console_names.hpp"

namespace platform::win32 {

bool is_msys_pty_pipe_name(std::wstring_view name) {
  if (const auto slash = name.rfind(L'\\'); slash != std::wstring_view::npos) {
    name.remove_prefix(slash + 1);
  }
  return (name.starts_with(L"msys-") || name.starts_with(L"cygwin-")) &&
         name.find(L"-pty") != std::wstring_view::npos;
}

}  // namespace platform::win32
