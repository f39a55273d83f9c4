/*
 * Settles the seed of a shuffled run: shuffle_seed_for prefers the given one and otherwise turns
 * to seed_from_clock.
 */
#include "harness/run/shuffle_seed.hpp"

#include "harness/run/failure.hpp"

namespace suite {

std::uint64_t seed_from_clock(std::chrono::system_clock::time_point now) {
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  // Checked before the cast, which would wrap a negative count: -1 would become 2^64 - 1.
  if (since_1970.count() < 0) {
    runner_failure(SUITE_HERE,
                   "Failed to get system time: the system clock is set before 1970-01-01");
  }
  return static_cast<std::uint64_t>(since_1970.count());
}

std::optional<std::uint64_t> shuffle_seed_for(const RunOptions& options) {
  // A given seed counts even when shuffle is off.
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  return seed_from_clock(std::chrono::system_clock::now());
}

}  // namespace suite
