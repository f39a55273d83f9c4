// The time-threshold variables: any value gives thresholds or a message, never a crash,
// and accepted thresholds are ordered and read back from their own millisecond text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "harness/options/time_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto parsed = suite::parse_time_threshold("SUITE_TEST_TIME_UNIT", value);
  if (const auto* rejection = std::get_if<suite::Rejection>(&parsed)) {
    if (rejection->message.empty() || rejection->setting_read_at) std::abort();
    return 0;
  }
  const suite::TimeThreshold threshold = std::get<suite::TimeThreshold>(parsed);
  if (threshold.warn > threshold.critical || threshold.warn.count() < 0) std::abort();
  // Values within range read back unchanged from their own millisecond text.
  const auto ms = [](suite::Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  if (threshold.critical < suite::Duration::max()) {
    const std::string again =
        std::to_string(ms(threshold.warn)) + "," + std::to_string(ms(threshold.critical));
    const auto reparsed = suite::parse_time_threshold("SUITE_TEST_TIME_UNIT", again);
    const auto* same = std::get_if<suite::TimeThreshold>(&reparsed);
    if (same == nullptr || same->warn != threshold.warn || same->critical != threshold.critical)
      std::abort();
  }
  return 0;
}
