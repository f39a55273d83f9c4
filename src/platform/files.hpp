// Files the suite writes by a name the user gave.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

// Closes the file when its owner lets go of it.
struct CloseFile {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
// An open file, closed with its owner.
using OpenFile = std::unique_ptr<std::FILE, CloseFile>;

// Opens the file named by the UTF-8 text `path` for binary writing, creating it or emptying
// it. The file is not inherited by child processes (close-on-exec). When it cannot be
// opened, the C library's errno as an error of the generic category. On Windows the name
// goes to the system as UTF-16, so names outside the ANSI code page reach the right file.
Result<OpenFile> open_for_writing(std::string_view path);

}  // namespace platform
