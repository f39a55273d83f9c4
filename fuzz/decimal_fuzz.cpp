// The unsigned decimal parser against a reference built on std::from_chars: the same
// value for every text it accepts, the same reason for every text it rejects.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "harness/options/decimal.hpp"

namespace {

std::variant<std::uint64_t, std::string> reference(std::string_view text) {
  if (text.empty()) return std::string("cannot parse integer from empty string");
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::string("invalid digit found in string");
  // A bad character anywhere after an overflowing prefix still reports the overflow.
  const std::size_t digits = text.find_first_not_of("0123456789");
  std::uint64_t value = 0;
  const std::from_chars_result parsed =
      std::from_chars(text.data(), text.data() + std::min(digits, text.size()), value);
  if (digits == 0) return std::string("invalid digit found in string");
  if (parsed.ec == std::errc::result_out_of_range)
    return std::string("number too large to fit in target type");
  if (digits != std::string_view::npos) return std::string("invalid digit found in string");
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const suite::Parsed<std::uint64_t> parsed = suite::parse_unsigned_decimal(text);
  const auto* rejection = std::get_if<suite::Rejection>(&parsed);
  const std::variant<std::uint64_t, std::string> outcome =
      rejection != nullptr ? std::variant<std::uint64_t, std::string>(rejection->message)
                           : std::get<std::uint64_t>(parsed);
  if (outcome != reference(text)) std::abort();
  return 0;
}
