/*
 * Copies environment variables and arguments into owned strings; a caller can't tell an unset
 * variable from one that is not valid UTF-8.
 */
#include <cstdlib>

#include "platform/environment.hpp"
#include "text/utf8.hpp"

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
