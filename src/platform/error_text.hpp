// How the suite shows a system error in its messages.
#pragma once

#include <string>
#include <system_error>

namespace platform {

// The diagnostic rendering of a system error: its message text, number and kind, e.g.
// "No such file or directory (os error 2, kind: not found)".
std::string describe_error(const std::error_code& error);
// The plain rendering: the message text and " (os error N)".
std::string describe_error_plain(const std::error_code& error);

}  // namespace platform
