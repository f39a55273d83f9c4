// The process environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The value of a variable, or nothing when it is not set or not valid Unicode.
std::optional<std::string> get_env(const std::string& name);

// The process's command-line arguments as UTF-8 texts, the program path first (on
// Windows read from the system in UTF-16 rather than from the narrow `argv`).
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace platform
