// A position in a source file and the one form in which the suite prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace suite {

// A position in a source file: file, line and column, 1-based.
struct SourcePos {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// "file:line:column", the file with the platform's separator: the one form in which
// the suite prints a position.
std::string position_text(SourcePos pos);

// The position of the line it is written on: where the runner's own failures are reported.
#define SUITE_HERE                                    \
  ::suite::SourcePos {                                \
    __FILE__, static_cast<std::uint32_t>(__LINE__), 1 \
  }

}  // namespace suite
