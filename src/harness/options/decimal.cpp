#include "harness/options/decimal.hpp"

namespace suite {

Parsed<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.empty()) return Rejection::command_line("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Rejection::command_line("invalid digit found in string");
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Rejection::command_line("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Digits are taken left to right, so an overflow is reported where it happens,
    // even when a bad character follows.
    if (value > (UINT64_MAX - digit) / 10) {
      return Rejection::command_line("number too large to fit in target type");
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace suite
