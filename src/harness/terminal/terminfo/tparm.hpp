// The parameterized-string language of terminfo(5): expands a string capability with
// its parameters.
//
// Capability strings are outside input, so expansion never fails: a pop from an empty
// stack gives 0 (or the empty string), an unknown or malformed %-code writes nothing, a
// condition without its %; runs to the end of the string, and field widths and
// precisions are capped at kMaxFieldWidth.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace suite::terminfo {

// A parameter or stack value: a number, or a string for %s and %l.
using Value = std::variant<std::int32_t, std::string>;

inline constexpr int kMaxFieldWidth = 1024;

// The variables %PA..%PZ set and %gA..%gZ read. They outlive one expansion: the terminal
// that expands its capabilities keeps them. (%Pa..%Pz start at 0 in every expansion.)
struct StaticVariables {
  std::array<Value, 26> values{};
};

// `parameters` are %p1..%p9; missing ones are 0, any beyond the ninth are not used.
std::string expand_parameterized(std::string_view capability, std::span<const Value> parameters,
                                 StaticVariables& statics);

}  // namespace suite::terminfo
