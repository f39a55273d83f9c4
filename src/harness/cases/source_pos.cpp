/*
 * Joins file, line and column with colons; only the file part has its separators converted.
 */
#include "harness/cases/source_pos.hpp"

#include "platform/path_text.hpp"

namespace suite {

std::string position_text(SourcePos pos) {
  return platform::with_platform_separators(pos.file) + ":" + std::to_string(pos.line) + ":" +
         std::to_string(pos.column);
}

}  // namespace suite
