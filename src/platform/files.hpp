// Files the suite writes by a name the user gave.
#pragma once

#include <cstdio>
#include <filesystem>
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

// Nothing when `path` names a file this process may start as a program; otherwise why not:
// there is no such file (no_such_file_or_directory), it is a directory (is_a_directory),
// or, where files carry a permission to execute, this process has no such permission
// (permission_denied).
Result<void> check_runnable_file(const std::filesystem::path& path);

// Nothing when `path` names a directory in which this process may make entries;
// otherwise why not: no_such_file_or_directory, not_a_directory, or, where directories
// carry permissions, permission_denied.
Result<void> check_writable_directory(const std::filesystem::path& path);

}  // namespace platform
