/*
 * Copies a path with every forward slash turned into a backslash: a/b\c gives a\b\c.
 */
#include "platform/path_text.hpp"

#include <algorithm>

namespace platform {

std::string with_platform_separators(std::string_view path) {
  std::string shown(path);
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

}  // namespace platform
