/*
 * Reorders the selected cases in a way that depends only on the seed, the selected names and their
 * incoming order, so the same inputs repeat the same order. A digest of the names is taken once
 * before anything moves, then each step hashes the running state with it to choose the next swap.
 */
#include <cstdint>
#include <string>
#include <utility>

#include "harness/options/selection.hpp"
#include "harness/options/siphash.hpp"

namespace suite {
namespace {

void append_le64(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  // Low byte first on any machine: 0x0102 becomes 02, 01 and six zero bytes.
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
    // The terminator keeps name boundaries in the digest, so "ab", "c" and "a", "bc" feed
    // different bytes.
    bytes.push_back(0xFF);
  }
  return siphash_1_3(bytes);
}

}  // namespace

void shuffle_cases(std::vector<SelectedCase>& cases, std::uint64_t seed) {
  const std::uint64_t digest = names_digest(cases);
  std::uint64_t state = seed;
  const std::size_t count = cases.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> block;
    append_le64(block, state);
    append_le64(block, digest);
    state = siphash_1_3(block);
    // Picks from the cases not yet placed: with count 5 and i 3 the divisor is 2, so j is 3 or 4.
    // The divisor is never 0 because i stays below count.
    const std::size_t j = i + static_cast<std::size_t>(state % (count - i));
    // Ids move along with their cases, so they no longer equal positions.
    std::swap(cases[i], cases[j]);
  }
}

}  // namespace suite
