// What the options choose for the reports: the format and the time thresholds. Plain data
// here, so that reports and options both read it without reading each other.
#pragma once

#include <chrono>

#include "harness/cases/case.hpp"

namespace suite {

enum class FormatChoice { pretty, terse, json, junit };

struct TimeThreshold {
  Duration warn;
  Duration critical;
};

struct TimeOptions {
  bool ensure_time = false;
  TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeThreshold doc_example{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

  // The thresholds of a kind; "other" has fixed ones that no setting changes.
  TimeThreshold threshold_for(CaseKind kind) const;
};

}  // namespace suite
