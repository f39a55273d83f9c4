/*
 * Shows an exit code as unsigned, so -1 comes out as 4294967295.
 */
#include "driver/rendering.hpp"

#include <string>

namespace driver {

std::string exit_status_rendering(std::int32_t exit_code) {
  return "ExitStatus(ExitStatus(" + std::to_string(static_cast<std::uint32_t>(exit_code)) + "))";
}

}  // namespace driver
