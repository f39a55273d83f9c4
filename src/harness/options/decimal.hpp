// Unsigned decimal numbers as the command line and the environment give them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace suite {

// An optional leading "+", then one or more decimal digits, nothing else, at most
// 2^64 - 1. On failure, the reason as the messages show it: "cannot parse integer from
// empty string", "invalid digit found in string" or "number too large to fit in target type".
std::variant<std::uint64_t, std::string> parse_unsigned_decimal(std::string_view text);

}  // namespace suite
