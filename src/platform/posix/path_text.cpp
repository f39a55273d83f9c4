/*
 * Returns a copy of the path unchanged; no separators are translated here.
 */
#include "platform/path_text.hpp"

namespace platform {

std::string with_platform_separators(std::string_view path) {
  return std::string(path);
}

}  // namespace platform
