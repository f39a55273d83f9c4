// Unsigned decimal numbers as the command line and the environment give them.
#pragma once

#include <cstdint>
#include <string_view>

#include "harness/options/rejection.hpp"

namespace suite {

// An optional leading "+", then one or more decimal digits, nothing else, at most
// 2^64 - 1. On failure, the reason as the messages show it: "cannot parse integer from
// empty string", "invalid digit found in string" or "number too large to fit in target
// type", which the caller puts into the message of its own option or setting.
Parsed<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace suite
