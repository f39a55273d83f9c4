// Source paths as the suite prints them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `path` with each '/' written as this system's separator: '\' on Windows, unchanged
// elsewhere. The build records every source path with '/' (the scenario source, and the
// runner's own files through __FILE__), and every position the suite prints passes here,
// so that all of them read alike.
std::string with_platform_separators(std::string_view path);

}  // namespace platform
