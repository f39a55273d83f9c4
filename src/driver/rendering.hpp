// How failure messages show a process's exit status.
#pragma once

#include <cstdint>
#include <string>

namespace driver {

// "ExitStatus(ExitStatus(N))", N the exit code read as an unsigned 32-bit number.
std::string exit_status_rendering(std::int32_t exit_code);

}  // namespace driver
