// Positions of checks in the scenario source, as failure reports show them.
#pragma once

#include <cstdint>

#include "harness/cases/source_pos.hpp"

namespace driver {

// The scenario source file with the platform's separator, as the build records it.
inline constexpr const char* kScenarioSource = SUITE_SCENARIO_SOURCE;

constexpr suite::SourcePos at(std::uint32_t line, std::uint32_t column) {
  return suite::SourcePos{kScenarioSource, line, column};
}

}  // namespace driver
