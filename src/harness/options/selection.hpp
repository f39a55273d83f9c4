// Which cases a run considers, in which order.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "harness/options/options.hpp"
#include "harness/run/case.hpp"

namespace suite {

struct SelectedCase {
  CaseId id = 0;
  CaseDescriptor descriptor;  // with its ignore flag as selection left it
};

struct Selection {
  std::vector<SelectedCase> cases;  // in table order, numbered from 0
  std::size_t filtered_out = 0;
};

// Applies the filters, skip filters, must-fail exclusion and ignored mode to the table.
Selection select_cases(CaseTable table, const RunOptions& options);

// The seed of a shuffled run: the given one, else the system clock's nanoseconds when
// shuffling is on, else nothing. A clock before 1970 stops the process.
std::optional<std::uint64_t> shuffle_seed_for(const RunOptions& options);

// The seed drawn at `now`: the nanoseconds since 1970 (modulo 2^64). A clock before 1970
// stops the process with a failure report.
std::uint64_t seed_from_clock(std::chrono::system_clock::time_point now);

// Puts the selected cases into their shuffled start order for `seed`.
void shuffle_cases(std::vector<SelectedCase>& cases, std::uint64_t seed);

}  // namespace suite
