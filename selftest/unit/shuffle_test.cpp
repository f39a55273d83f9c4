/*
 * Pins down the shuffling of selected cases and the choice of the seed behind it. The shuffle
 * tests build a selection from a fixed name table through select_cases, shuffle it in place with a
 * given seed, and compare the ids in their new order. The seed tests check when shuffle_seed_for
 * gives a seed at all, and that a seed drawn from the clock is a count of nanoseconds since 1970.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "harness/options/selection.hpp"
#include "harness/run/shuffle_seed.hpp"

namespace {

using suite::RunOptions;

// A fixed table of 24 names (the suite's scenarios when the orders were pinned), in
// byte-wise order. It is this test's own: a scenario added to the suite changes nothing here.
constexpr std::string_view kPinnedNames[] = {
    "deferred_send_does_not_wake_idle_poll",
    "native_cleanup_session_empty",
    "native_deliver",
    "native_deliver_no_target",
    "native_deliver_with_both_args_backward_compat",
    "native_deliver_without_from_arg_resolution_error",
    "native_list_empty",
    "native_list_one_default_terse",
    "native_list_one_verbose_full",
    "native_live_commune_with_explicit_id",
    "native_live_commune_without_self_id_resolution_error",
    "native_live_psyche_download_without_self_id_resolution_error",
    "native_live_signoff_with_true_as_first_arg",
    "native_poll_and_deliver",
    "native_reboot_without_id_resolution_error",
    "native_reply",
    "native_reply_without_my_id_resolution_error",
    "native_send_without_from_resolution_error",
    "native_session_resume_empty",
    "native_session_resume_skip_worker",
    "native_setup",
    "native_spool_fallback",
    "native_stop_all",
    "native_stop_nonexistent",
};

// A case table of the fixed names, whose shuffled orders are known.
std::vector<suite::CaseDescriptor> suite_table() {
  std::vector<suite::CaseDescriptor> descriptors;
  for (const std::string_view name : kPinnedNames) {
    suite::CaseDescriptor descriptor;
    descriptor.name = name;
    descriptors.push_back(descriptor);
  }
  return descriptors;
}

// Selection numbers the cases from 0 in table order before any shuffle, so the ids later show
// where each case came from.
std::vector<suite::SelectedCase> selected(const RunOptions& options) {
  const auto descriptors = suite_table();
  return suite::select_cases(descriptors, options).cases;
}

// Element k is the id of the case that runs at place k: a result starting with 23 means that the
// last of the 24 names runs first.
std::vector<suite::CaseId> ids(const std::vector<suite::SelectedCase>& cases) {
  std::vector<suite::CaseId> order;
  for (const auto& selected_case : cases)
    order.push_back(selected_case.id);
  return order;
}

// Orders computed by an independent implementation of the same algorithm.
struct PinnedOrder {
  std::vector<std::string> skip;  // exact skip filters applied before shuffling
  std::uint64_t seed;
  std::vector<suite::CaseId> order;
};

// A change to the shuffle, to the digest or to a single name in kPinnedNames breaks these orders,
// and with them the promise that a seed reported earlier repeats its run.
TEST(ShuffleCases, GivesThePinnedOrders) {
  const PinnedOrder pinned[] = {
      {{}, 0, {23, 2,  3,  9,  15, 17, 6,  22, 21, 13, 12, 1,
               16, 20, 19, 10, 7,  14, 11, 5,  18, 4,  8,  0}},
      {{}, 42, {3, 16, 12, 1,  7, 17, 2,  10, 14, 15, 0, 11,
                5, 4,  8,  13, 6, 19, 20, 21, 23, 22, 9, 18}},
      {{}, UINT64_MAX, {17, 5,  10, 4, 18, 11, 14, 2,  12, 13, 3,  7,
                        23, 22, 8,  0, 9,  20, 16, 19, 21, 6,  15, 1}},
      // The digest covers the selected names: one case fewer reorders the rest.
      {{"native_setup"}, 42, {4,  21, 3, 8,  7, 12, 18, 19, 5,  0,  1, 20,
                              15, 10, 2, 14, 6, 9,  22, 17, 13, 16, 11}},
  };
  for (const PinnedOrder& pin : pinned) {
    RunOptions options;
    options.skip = pin.skip;
    // With no filters and an empty skip list this removes nothing, so the first three pins cover
    // all 24 names. The last pin drops native_setup, id 20, and the names after it move down by
    // one, leaving ids 0 to 22.
    options.exact = true;
    auto cases = selected(options);
    suite::shuffle_cases(cases, pin.seed);
    EXPECT_EQ(ids(cases), pin.order) << "seed " << pin.seed;
  }
}

TEST(ShuffleCases, CasesKeepTheirIdsAndDescriptors) {
  RunOptions options;
  // Three names contain "list", and they get ids 0, 1 and 2. The shuffle must move id and
  // descriptor together: the order becomes 1, 2, 0, each still with its own name.
  options.filters = {"list"};
  auto cases = selected(options);
  suite::shuffle_cases(cases, 42);
  ASSERT_EQ(cases.size(), 3u);
  EXPECT_EQ(cases[0].id, 1u);
  EXPECT_EQ(cases[0].descriptor.name, "native_list_one_default_terse");
  EXPECT_EQ(cases[1].id, 2u);
  EXPECT_EQ(cases[1].descriptor.name, "native_list_one_verbose_full");
  EXPECT_EQ(cases[2].id, 0u);
  EXPECT_EQ(cases[2].descriptor.name, "native_list_empty");
}

TEST(ShuffleCases, SameSeedAndSelectionGiveTheSamePermutation) {
  const auto original = selected(RunOptions{});
  std::vector<suite::CaseId> in_table_order(original.size());
  std::iota(in_table_order.begin(), in_table_order.end(), suite::CaseId{0});
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    auto first = original;
    auto second = original;
    // The odd multiplier spreads the small counter over 64 bits; unsigned overflow wraps, and the
    // 40 seeds stay distinct. The failure message below prints the counter, not this product.
    suite::shuffle_cases(first, seed * 0x9E3779B97F4A7C15ULL);
    suite::shuffle_cases(second, seed * 0x9E3779B97F4A7C15ULL);
    EXPECT_EQ(ids(first), ids(second));
    // Once sorted, the ids must be 0 to 23 again, which shows that the shuffle neither lost nor
    // repeated a case.
    auto sorted = ids(first);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, in_table_order) << "seed " << seed;
  }
}

TEST(ShuffleCases, EmptyAndSingleSelectionsStayAsTheyAre) {
  // An empty selection is the edge case for index arithmetic, where an unsigned size() - 1 would
  // wrap around.
  std::vector<suite::SelectedCase> none;
  suite::shuffle_cases(none, 7);
  EXPECT_TRUE(none.empty());
  RunOptions options;
  options.filters = {"native_setup"};
  options.exact = true;
  auto one = selected(options);
  suite::shuffle_cases(one, 7);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].descriptor.name, "native_setup");
}

// A seed set by the user is returned unchanged, whether or not shuffle is on; the clock matters
// only when there is none.
TEST(ShuffleSeed, GivenSeedWinsEvenWithoutShuffle) {
  RunOptions options;
  options.shuffle_seed = 5;
  EXPECT_EQ(suite::shuffle_seed_for(options), 5u);
  options.shuffle = true;
  EXPECT_EQ(suite::shuffle_seed_for(options), 5u);
}

TEST(ShuffleSeed, NoneWithoutShuffle) {
  EXPECT_EQ(suite::shuffle_seed_for(RunOptions{}), std::nullopt);
}

TEST(ShuffleSeed, ShuffleDrawsNanosecondsSince1970) {
  RunOptions options;
  options.shuffle = true;
  const auto nanoseconds_now = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
  // The drawn seed can't be known in advance, so it is bracketed by two readings of the same
  // clock. This holds as long as the system clock isn't set back in between.
  const std::uint64_t before = nanoseconds_now();
  const auto seed = suite::shuffle_seed_for(options);
  const std::uint64_t after = nanoseconds_now();
  // Must come before the dereferences below, which are undefined on an empty optional.
  ASSERT_TRUE(seed.has_value());
  EXPECT_GE(*seed, before);
  EXPECT_LE(*seed, after);
}

// A fixed time point makes the unit checkable: 3 seconds must give 3 * 10^9 nanoseconds.
TEST(ShuffleSeed, ClockSeedCountsFrom1970) {
  const std::chrono::system_clock::time_point epoch{};
  EXPECT_EQ(suite::seed_from_clock(epoch), 0u);
  EXPECT_EQ(suite::seed_from_clock(epoch + std::chrono::seconds(3)), 3'000'000'000u);
}

// The call ends its process, so EXPECT_EXIT runs it in a child and checks the exit code, 101, and
// the text on standard error there. One second before the epoch is a negative count, which has no
// unsigned seed.
TEST(ShuffleSeedDeathTest, ClockBefore1970StopsTheProcess) {
  const auto before_1970 = std::chrono::system_clock::time_point{} - std::chrono::seconds(1);
  EXPECT_EXIT(suite::seed_from_clock(before_1970), testing::ExitedWithCode(101),
              testing::HasSubstr("Failed to get system time: "));
}

}  // namespace
