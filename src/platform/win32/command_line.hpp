// The command line of a child process: the program and its arguments quoted so that the
// C runtime's parser in the child gives back exactly the same arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::win32 {

// One argument as the parser reads it back: as is when it has no space, tab, line feed,
// vertical tab or double quote and is not empty; otherwise in double quotes, with each
// quote escaped and the backslashes before a quote or the closing quote doubled.
std::wstring quote_argument(std::wstring_view argument);

// The whole command line: the program in quotes (it is read without escapes), then each
// argument quoted. Nothing when a text holds a NUL character, which no command line can
// carry.
std::optional<std::wstring> command_line(std::wstring_view program,
                                         const std::vector<std::wstring>& arguments);

}  // namespace platform::win32
