// The process environment.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of a variable, or nothing when it is not set or not valid Unicode.
std::optional<std::string> get_env(const std::string& name);

}  // namespace platform
