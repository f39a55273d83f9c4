// Which cases a run considers, in which order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness/cases/case.hpp"
#include "harness/options/options.hpp"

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

// Puts the selected cases into their shuffled start order for `seed`.
void shuffle_cases(std::vector<SelectedCase>& cases, std::uint64_t seed);

}  // namespace suite
