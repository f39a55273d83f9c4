/*
 * Reads pairs of warning and critical times from the environment into the time options. Each
 * variable that is set is split at its comma, checked and converted to durations; unset ones keep
 * their defaults. Parsing a pair reports problems as plain command-line rejections, and the reader
 * of the environment rewraps them as malformed settings with a source position.
 */
#include "harness/options/time_settings.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

#include "harness/cases/source_pos.hpp"
#include "harness/options/decimal.hpp"

namespace suite {
namespace {

// Thresholds beyond what a Duration holds (about 292 years) are as good as endless.
Duration from_milliseconds(std::uint64_t milliseconds) {
  constexpr auto kLongest = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max()).count());
  // The comparison is done unsigned, before the cast, so values too large for a signed 64-bit
  // number are caught here instead of turning negative.
  if (milliseconds > kLongest) return Duration::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

}  // namespace

Parsed<TimeThreshold> parse_time_threshold(std::string_view variable, std::string_view value) {
  // Splits at the first comma: "100,200" gives "100" and "200". Text after a second comma stays in
  // the second part and goes to the number parser with it.
  const auto comma = value.find(',');
  if (comma == std::string_view::npos) {
    return Rejection::command_line("Duration variable " + std::string(variable) +
                                   " expected to have 2 numbers separated by comma, but got " +
                                   std::string(value));
  }
  std::uint64_t milliseconds[2] = {};
  const std::string_view parts[2] = {value.substr(0, comma), value.substr(comma + 1)};
  for (int i = 0; i < 2; ++i) {
    const auto parsed = parse_unsigned_decimal(parts[i]);
    if (!std::holds_alternative<std::uint64_t>(parsed)) {
      return Rejection::command_line("Duration value in variable " + std::string(variable) +
                                     " is expected to be a number, but got " +
                                     std::string(parts[i]));
    }
    milliseconds[i] = std::get<std::uint64_t>(parsed);
  }
  // Compares the numbers as given, before conversion caps them. Equal values are allowed, so
  // "100,100" passes and "200,100" is refused.
  if (milliseconds[0] > milliseconds[1]) {
    return Rejection::command_line(
        "Test execution warn time should be less or equal to the critical time");
  }
  return TimeThreshold{from_milliseconds(milliseconds[0]), from_milliseconds(milliseconds[1])};
}

Parsed<TimeOptions> read_time_options(bool ensure_time, const EnvironmentLookup& get_env) {
  TimeOptions options;
  options.ensure_time = ensure_time;
  // Each entry ties a variable to a reference into options, so assigning through the table fills
  // the result directly, even though the entries are const.
  const struct {
    const char* variable;
    TimeThreshold& threshold;
  } kinds[] = {{"SUITE_TEST_TIME_UNIT", options.unit},
               {"SUITE_TEST_TIME_INTEGRATION", options.integration},
               {"SUITE_TEST_TIME_DOCTEST", options.doc_example}};
  for (const auto& kind : kinds) {
    const std::optional<std::string> value = get_env(kind.variable);
    // An unset variable is no error and leaves that threshold at its default.
    if (!value) continue;
    auto parsed = parse_time_threshold(kind.variable, *value);
    if (auto* rejection = std::get_if<Rejection>(&parsed)) {
      // Keeps the message but changes the kind of rejection, since the bad text came from the
      // environment. The first bad variable in table order ends the reading.
      return Rejection::malformed_setting(SUITE_HERE, std::move(rejection->message));
    }
    kind.threshold = std::get<TimeThreshold>(parsed);
  }
  return options;
}

}  // namespace suite
