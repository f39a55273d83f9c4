// How a pipe's name tells that it is the pseudo-terminal of an MSYS or Cygwin window.
#pragma once

#include <string_view>

namespace platform::win32 {

// True when the name, after its last backslash, starts with "msys-" or "cygwin-" and
// contains "-pty".
bool is_msys_pty_pipe_name(std::wstring_view name);

}  // namespace platform::win32
