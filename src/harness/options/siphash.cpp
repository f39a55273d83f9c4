/*
 * Computes a keyed 64-bit hash by mixing a message into four words of state. The key seeds the
 * state, the message goes in as 8-byte little-endian words followed by one closing word, and extra
 * rounds run before the state is folded into the result.
 */
#include "harness/options/siphash.hpp"

#include <bit>
#include <cstddef>

namespace suite {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  // The order of additions, rotations and xors defines the hash; changing any of it changes every
  // result and with it the shuffled orders.
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void rounds(int count) {
    for (int i = 0; i < count; ++i)
      round();
  }

  // The block enters v3 before the rounds and v0 after them; both halves are needed for the
  // standard result.
  void absorb(std::uint64_t block, int compression_rounds) {
    v3 ^= block;
    rounds(compression_rounds);
    v0 ^= block;
  }
};

// Up to eight bytes as a little-endian word, whatever the machine's byte order.
std::uint64_t load_le(std::span<const std::uint8_t> bytes) {
  std::uint64_t word = 0;
  // Callers pass at most eight bytes, which keeps the shift within 56 bits. Bytes 01 02 give
  // 0x0201, and an empty span gives 0.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

}  // namespace

std::uint64_t siphash(SipRounds rounds, std::uint64_t key0, std::uint64_t key1,
                      std::span<const std::uint8_t> message) {
  SipState state{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL,
                 key0 ^ 0x6c7967656e657261ULL, key1 ^ 0x7465646279746573ULL};
  const std::size_t whole_blocks = message.size() / 8;
  for (std::size_t block = 0; block < whole_blocks; ++block) {
    state.absorb(load_le(message.subspan(block * 8, 8)), rounds.compression);
  }
  // The last block holds the remaining bytes and, in its top byte, the length mod 256.
  const std::uint64_t last = load_le(message.subspan(whole_blocks * 8)) |
                             (static_cast<std::uint64_t>(message.size()) << 56);
  // This block is absorbed even for an empty message. With 10 bytes, one whole block precedes it,
  // and it holds the last 2 bytes plus 10 in the top byte.
  state.absorb(last, rounds.compression);
  state.v2 ^= 0xff;
  state.rounds(rounds.finalization);
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace suite
