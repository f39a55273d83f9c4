// SipHash with a configurable number of rounds: the keyed 64-bit hash that fixes the
// shuffled start order.
#pragma once

#include <cstdint>
#include <span>

namespace suite {

// The rounds per 8-byte message block and at finalization: 2-4 is the standard form,
// 1-3 the faster one the shuffle uses.
struct SipRounds {
  int compression = 0;
  int finalization = 0;
};
inline constexpr SipRounds kSip13{1, 3};
inline constexpr SipRounds kSip24{2, 4};

// The hash of `message` under the 128-bit key (key0, key1), both little-endian halves.
std::uint64_t siphash(SipRounds rounds, std::uint64_t key0, std::uint64_t key1,
                      std::span<const std::uint8_t> message);

}  // namespace suite
