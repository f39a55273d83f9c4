// The first pass over the command line: which options were given, with which values,
// and the positional filters. Values are checked later.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "harness/options/option_table.hpp"
#include "harness/options/rejection.hpp"

namespace suite {

struct ScannedArguments {
  // One entry per occurrence of an option, in command-line order; empty for a flag.
  std::array<std::vector<std::string>, kOptionCount> occurrences;
  std::vector<std::string> filters;

  bool given(OptionId id) const { return !occurrences[static_cast<std::size_t>(id)].empty(); }
  // The value of an option that may occur once; null when it was not given.
  const std::string* value(OptionId id) const {
    const auto& found = occurrences[static_cast<std::size_t>(id)];
    return found.empty() ? nullptr : &found.front();
  }
  const std::vector<std::string>& values(OptionId id) const {
    return occurrences[static_cast<std::size_t>(id)];
  }
};

// Scans the arguments after the program path. The first malformed argument, or else the
// first option (in table order) given more than once, gives the rejection.
Parsed<ScannedArguments> scan_arguments(std::span<const std::string> args);

}  // namespace suite
