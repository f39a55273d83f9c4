/*
 * Picks the cases of a run by passing each table entry through one predicate and copying those
 * that pass into a numbered list. The predicate sees the ignore flag as the table has it; the flag
 * is cleared only afterwards, on the copy.
 */
#include "harness/options/selection.hpp"

#include <algorithm>
#include <string_view>

namespace suite {
namespace {

// Filters and skip filters match alike: whole names with --exact, substrings otherwise,
// byte for byte.
bool matches(std::string_view name, std::string_view filter, bool exact) {
  // An empty filter is found at position 0 of every name, so without --exact it matches
  // everything; with --exact it matches only an empty name.
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  return std::any_of(filters.begin(), filters.end(),
                     [&](const std::string& filter) { return matches(name, filter, exact); });
}

bool is_selected(const CaseDescriptor& descriptor, const RunOptions& options) {
  // No filters means all names qualify, while several are joined by or.
  if (!options.filters.empty() && !matches_any(descriptor.name, options.filters, options.exact)) {
    return false;
  }
  // Skip filters win over filters: a name matching both is left out.
  if (matches_any(descriptor.name, options.skip, options.exact)) return false;
  if (options.exclude_must_fail &&
      descriptor.failure_expectation.kind != FailureExpectation::Kind::none) {
    return false;
  }
  // Only the only_ignored mode drops cases here; in skip_ignored mode ignored cases stay selected
  // with their flag set.
  return options.ignored_mode != IgnoredMode::only_ignored || descriptor.ignore;
}

}  // namespace

Selection select_cases(CaseTable table, const RunOptions& options) {
  Selection selection;
  for (const CaseDescriptor& descriptor : table) {
    if (!is_selected(descriptor, options)) continue;
    // The id is the list size before the push, so ids have no gaps: selecting 2 of 5 entries gives
    // ids 0 and 1, and filtered_out 3.
    SelectedCase selected{selection.cases.size(), descriptor};
    // Including ignored cases, or running only them, makes them run.
    if (options.ignored_mode != IgnoredMode::skip_ignored) selected.descriptor.ignore = false;
    selection.cases.push_back(selected);
  }
  selection.filtered_out = table.size() - selection.cases.size();
  return selection;
}

}  // namespace suite
