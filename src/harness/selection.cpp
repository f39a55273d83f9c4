/*
 * Builds the selection from the case table, keeping table order.
 */
#include "selection.hpp"

namespace suite {

Selection select_cases(CaseTable table, const RunOptions& /*options*/) {
  Selection selection;
  // The id is the size before the push, so ids run 0, 1, 2.
  for (const CaseDescriptor& d : table)
    selection.cases.push_back({selection.cases.size(), d});
  return selection;
}

std::optional<std::uint64_t> shuffle_seed_for(const RunOptions& options) {
  return options.shuffle_seed;
}

void shuffle_cases(std::vector<SelectedCase>& /*cases*/, std::uint64_t /*seed*/) {}

}  // namespace suite
