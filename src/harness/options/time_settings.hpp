// The time thresholds of --report-time and --ensure-time, read from the environment.
#pragma once

#include <string_view>

#include "harness/cases/report_choices.hpp"
#include "harness/options/options.hpp"
#include "harness/options/rejection.hpp"

namespace suite {

// A variable's value "WARN,CRITICAL" in milliseconds, or the message that stops the run
// (a rejection without a position: the caller knows where the variable was read).
Parsed<TimeThreshold> parse_time_threshold(std::string_view variable, std::string_view value);

// Reads the unit, integration and documentation-example variables in that order; an
// absent one keeps its default, the first malformed one is the result.
Parsed<TimeOptions> read_time_options(bool ensure_time, const EnvironmentLookup& get_env);

}  // namespace suite
