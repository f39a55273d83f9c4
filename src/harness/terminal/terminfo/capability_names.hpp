// Short names of the standard terminfo capabilities, in the order in which a compiled
// entry stores their values.
#pragma once

#include <span>
#include <string_view>

namespace suite::terminfo {

std::span<const std::string_view> standard_boolean_names();
std::span<const std::string_view> standard_number_names();
std::span<const std::string_view> standard_string_names();

}  // namespace suite::terminfo
