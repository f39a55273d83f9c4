/*
 * Formats durations through floating-point seconds and snprintf, so 1234 milliseconds with two
 * decimals become "1.23".
 */
#include "harness/reports/format_time.hpp"

#include <cstdio>

namespace suite {

std::string seconds_fixed(Duration duration, int decimals) {
  const double seconds = std::chrono::duration<double>(duration).count();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, seconds);
  return buffer;
}

}  // namespace suite
