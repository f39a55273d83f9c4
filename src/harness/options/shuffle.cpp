#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "harness/options/selection.hpp"
#include "harness/options/siphash.hpp"
#include "harness/run/failure.hpp"

namespace suite {
namespace {

void append_le64(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i)
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t siphash_1_3(const std::vector<std::uint8_t>& bytes) {
  return siphash(kSip13, 0, 0, bytes);
}

// Ties the order to the selected names: the count, then per case a zero kind word, the
// name's bytes and a 0xFF terminator.
std::uint64_t names_digest(const std::vector<SelectedCase>& cases) {
  std::vector<std::uint8_t> bytes;
  append_le64(bytes, cases.size());
  for (const SelectedCase& selected : cases) {
    append_le64(bytes, 0);
    bytes.insert(bytes.end(), selected.descriptor.name.begin(), selected.descriptor.name.end());
    bytes.push_back(0xFF);
  }
  return siphash_1_3(bytes);
}

}  // namespace

std::uint64_t seed_from_clock(std::chrono::system_clock::time_point now) {
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  if (since_1970.count() < 0) {
    runner_failure(SUITE_HERE,
                   "Failed to get system time: the system clock is set before 1970-01-01");
  }
  return static_cast<std::uint64_t>(since_1970.count());
}

std::optional<std::uint64_t> shuffle_seed_for(const RunOptions& options) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  return seed_from_clock(std::chrono::system_clock::now());
}

void shuffle_cases(std::vector<SelectedCase>& cases, std::uint64_t seed) {
  const std::uint64_t digest = names_digest(cases);
  std::uint64_t state = seed;
  const std::size_t count = cases.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> block;
    append_le64(block, state);
    append_le64(block, digest);
    state = siphash_1_3(block);
    const std::size_t j = i + static_cast<std::size_t>(state % (count - i));
    std::swap(cases[i], cases[j]);
  }
}

}  // namespace suite
