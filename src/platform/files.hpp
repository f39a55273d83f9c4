// Files the suite writes by a name the user gave.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// Opens the file named by the UTF-8 text `path` for binary writing, creating it or emptying
// it. The file is not inherited by child processes (close-on-exec). Returns null, with
// errno set, when it cannot. On Windows the name goes to the system
// as UTF-16, so names outside the ANSI code page reach the right file.
std::FILE* open_for_writing(std::string_view path);

}  // namespace platform
