// How failure messages show a captured text and a process's exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace driver {

// The text between double quotes, with \\, \", \n, \r, \t and \0 for those characters and
// \u{x} (lower-case hex) for every other control character, every invisible or
// non-printing character and every combining mark, so that a reader sees each character
// that was there. Invalid UTF-8 shows as U+FFFD.
std::string quoted(std::string_view text);

// "ExitStatus(ExitStatus(N))", N the exit code read as an unsigned 32-bit number.
std::string exit_status_rendering(std::int32_t exit_code);

}  // namespace driver
