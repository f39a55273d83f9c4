// The call stack of the calling thread, for failure reports.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One text per frame, innermost first, without the frames of this function. `full`
// asks for every frame; otherwise frames of the runtime's start-up are left out.
std::vector<std::string> capture_backtrace(bool full);

}  // namespace platform
