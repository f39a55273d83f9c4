/*
 * Checks how select_cases turns a case table and the run options into the cases to run and a count
 * of those left out. One small table, kTable, serves the whole file. Each row of the parameterized
 * test changes a fresh RunOptions, and describe flattens the resulting selection into strings that
 * are compared with the row's expected list. A separate test at the end reads the descriptors
 * directly, for fields that describe leaves out.
 */
#include "harness/options/selection.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using suite::CaseDescriptor;
using suite::FailureExpectation;
using suite::IgnoredMode;
using suite::RunOptions;

// A bare name gives a case that is neither ignored nor expected to fail, so a table entry spells
// out only what sets it apart.
CaseDescriptor case_named(std::string_view name, bool ignore = false,
                          FailureExpectation expectation = {}) {
  CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.ignore = ignore;
  descriptor.failure_expectation = expectation;
  return descriptor;
}

CaseDescriptor with_ignore_message(CaseDescriptor descriptor, std::string_view message) {
  descriptor.ignore_message = message;
  return descriptor;
}

// Names that overlap as substrings, two ignored cases and two that must fail.
const CaseDescriptor kTable[] = {
    case_named("alpha"),
    case_named("alpha_beta"),
    case_named("beta", true),
    case_named("gamma", false, {FailureExpectation::Kind::must_fail, {}}),
    case_named("gamma_delta", false, {FailureExpectation::Kind::must_fail_with_text, "boom"}),
    with_ignore_message(case_named("omega", true), "slow"),
};

// "id:name", with "!" appended when the case stays ignored.
std::vector<std::string> describe(const suite::Selection& selection) {
  std::vector<std::string> described;
  for (const auto& selected : selection.cases) {
    // The id is the place in the selection, not in kTable: with "beta" skipped, gamma is at index
    // 3 of the table but is described as "1:gamma".
    described.push_back(std::to_string(selected.id) + ":" + std::string(selected.descriptor.name) +
                        (selected.descriptor.ignore ? "!" : ""));
  }
  return described;
}

// The configure member is a plain function pointer, so only lambdas without captures fit. In each
// row the size of expected plus filtered_out is 6, the size of kTable; a case added there changes
// the rows.
struct SelectionCase {
  std::string label;
  void (*configure)(RunOptions&);
  std::vector<std::string> expected;
  std::size_t filtered_out;
};

// Failure messages name the case by its label.
void PrintTo(const SelectionCase& test, std::ostream* out) {
  *out << test.label;
}

class SelectCases : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectCases, KeepsTheMatchingCasesInTableOrder) {
  RunOptions options;
  GetParam().configure(options);
  const suite::Selection selection = suite::select_cases(kTable, options);
  EXPECT_EQ(describe(selection), GetParam().expected);
  EXPECT_EQ(selection.filtered_out, GetParam().filtered_out);
}

const SelectionCase kSelectionCases[] = {
    {"everything_by_default",
     [](RunOptions&) {},
     {"0:alpha", "1:alpha_beta", "2:beta!", "3:gamma", "4:gamma_delta", "5:omega!"},
     0},
    {"substring_filter",
     [](RunOptions& o) { o.filters = {"alpha"}; },
     {"0:alpha", "1:alpha_beta"},
     4},
    {"exact_filter",
     [](RunOptions& o) {
       o.filters = {"alpha"};
       o.exact = true;
     },
     {"0:alpha"},
     5},
    {"filters_give_the_union_in_table_order",
     [](RunOptions& o) {
       // The filters stand in the opposite order to the table, so a selection built filter by
       // filter would wrongly put gamma first.
       o.filters = {"gamma", "alpha"};
     },
     {"0:alpha", "1:alpha_beta", "2:gamma", "3:gamma_delta"},
     2},
    {"filters_are_case_sensitive", [](RunOptions& o) { o.filters = {"Alpha"}; }, {}, 6},
    {"no_match", [](RunOptions& o) { o.filters = {"zeta"}; }, {}, 6},
    {"empty_filter_matches_every_name",
     [](RunOptions& o) { o.filters = {""}; },
     {"0:alpha", "1:alpha_beta", "2:beta!", "3:gamma", "4:gamma_delta", "5:omega!"},
     0},
    {"empty_exact_filter_matches_none",
     [](RunOptions& o) {
       // An exact filter must equal the whole name, and no case has an empty one.
       o.filters = {""};
       o.exact = true;
     },
     {},
     6},
    {"skip_substring",
     [](RunOptions& o) { o.skip = {"beta"}; },
     {"0:alpha", "1:gamma", "2:gamma_delta", "3:omega!"},
     2},
    {"skip_exact",
     [](RunOptions& o) {
       // The exact option governs skip filters too: "beta" goes, but alpha_beta stays.
       o.skip = {"beta"};
       o.exact = true;
     },
     {"0:alpha", "1:alpha_beta", "2:gamma", "3:gamma_delta", "4:omega!"},
     1},
    {"empty_skip_removes_everything", [](RunOptions& o) { o.skip = {""}; }, {}, 6},
    {"skip_wins_over_filter",
     [](RunOptions& o) {
       // The filter alone would keep alpha and alpha_beta; the skip then takes alpha_beta, so 4 +
       // 1 = 5 are left out.
       o.filters = {"alpha"};
       o.skip = {"beta"};
     },
     {"0:alpha"},
     5},
    {"must_fail_excluded",
     [](RunOptions& o) { o.exclude_must_fail = true; },
     {"0:alpha", "1:alpha_beta", "2:beta!", "3:omega!"},
     2},
    {"include_ignored_clears_flags",
     [](RunOptions& o) { o.ignored_mode = IgnoredMode::include_ignored; },
     {"0:alpha", "1:alpha_beta", "2:beta", "3:gamma", "4:gamma_delta", "5:omega"},
     0},
    {"only_ignored_runs_them",
     [](RunOptions& o) { o.ignored_mode = IgnoredMode::only_ignored; },
     {"0:beta", "1:omega"},
     4},
    {"only_ignored_after_filters",
     [](RunOptions& o) {
       // All six names contain "a", so the 4 left out are dropped by the mode alone. The two kept
       // lose their ignored flag, hence no "!".
       o.filters = {"a"};
       o.ignored_mode = IgnoredMode::only_ignored;
     },
     {"0:beta", "1:omega"},
     4},
};

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SelectCases, testing::ValuesIn(kSelectionCases),
                         [](const testing::TestParamInfo<SelectionCase>& test) {
                           return test.param.label;
                         });

TEST(SelectCases, KeepsTheRestOfTheDescriptor) {
  const suite::Selection selection = suite::select_cases(kTable, RunOptions{});
  // Stops here on a wrong size, since the lines below index up to 5.
  ASSERT_EQ(selection.cases.size(), 6u);
  EXPECT_EQ(selection.cases[4].descriptor.failure_expectation.text, "boom");
  EXPECT_EQ(selection.cases[5].descriptor.ignore_message, "slow");
}

}  // namespace
