// Delay specifications in terminfo strings.
#pragma once

#include <string>
#include <string_view>

namespace suite::terminfo {

// The text without its delay specifications: "$<" milliseconds (digits, at most one
// decimal place), optionally "*" and/or "/", and ">". They ask the sender to pause, and
// are never sent themselves; the pause itself is left out, as it is for any terminal
// without a known line speed. Text that merely looks similar is kept.
std::string remove_delays(std::string_view text);

}  // namespace suite::terminfo
