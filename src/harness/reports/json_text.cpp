/*
 * Writes doubles as JSON numbers without an exponent: std::to_chars supplies the shortest
 * round-trip digits, and the decimal point is moved by hand when they come in exponent form.
 * Durations take the same path as seconds.
 */
#include "harness/reports/json_text.hpp"

#include <charconv>

namespace suite {

std::string plain_decimal(double value) {
  // Shortest round-trip text; it uses exponent form when that is shorter ("1e-07").
  char buffer[64];
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view shortest(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = shortest.find('e');
  if (e == std::string_view::npos) return std::string(shortest);

  std::string_view mantissa = shortest.substr(0, e);
  std::string_view exponent_text = shortest.substr(e + 1);
  // std::from_chars accepts a minus sign but no plus sign, so "+21" would otherwise fail to parse
  // and leave the exponent at 0.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // The mantissa is d or d.ddd: its digits, and where the point falls once shifted.
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) digits += mantissa.substr(2);
  // `point` is the number of digits left of the decimal point. "1e-07" gives -6, hence "0.", six
  // zeros and the 1; "1.5e+21" gives 22 for the two digits 15, hence twenty zeros after them.
  const long point = 1 + static_cast<long>(exponent);
  const long length = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= length) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string json_seconds(Duration duration) {
  return plain_decimal(std::chrono::duration<double>(duration).count());
}

}  // namespace suite
