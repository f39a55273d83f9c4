// The help text of the runner's command line.
#pragma once

#include <string>
#include <string_view>

namespace suite {

// The whole help text, ending with a line feed; `program` appears in the usage line.
std::string help_text(std::string_view program);

}  // namespace suite
