/*
 * Checks the SipHash function against known answers in two variants, 2-4 and 1-3, which differ in
 * their number of rounds. Both tests use the same key and the same kind of message, counting bytes
 * of a given length, so a mismatch in only one of them points to the rounds, and one at certain
 * lengths to the handling of blocks.
 */
#include "harness/options/siphash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint64_t kEy0 = 0x0706050403020100;  // key bytes 00..07, little-endian
constexpr std::uint64_t kEy1 = 0x0f0e0d0c0b0a0908;  // key bytes 08..0f

// The published SipHash-2-4 vectors: key 00..0f, message i holding the bytes 00..i-1.
constexpr std::array<std::uint64_t, 64> kSip24Vectors = {
    0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d,
    0xcf2794e0277187b7, 0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137,
    0x93f5f5799a932462, 0x9e0082df0ba9e4b0, 0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7,
    0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee, 0xa129ca6149be45e5,
    0x3f2acc7f57c29bdb, 0x699ae9f52cbe4794, 0x4bc1b3f0968dd39c, 0xbb6dc91da77961bd,
    0xbed65cf21aa2ee98, 0xd0f2cbb02e3b67c7, 0x93536795e3a33e88, 0xa80c038ccd5ccec8,
    0xb8ad50c6f649af94, 0xbce192de8a85b8ea, 0x17d835b85bbb15f3, 0x2f2e6163076bcfad,
    0xde4daaaca71dc9a5, 0xa6a2506687956571, 0xad87a3535c49ef28, 0x32d892fad841c342,
    0x7127512f72f27cce, 0xa7f32346f95978e3, 0x12e0b01abb051238, 0x15e034d40fa197ae,
    0x314dffbe0815a3b4, 0x027990f029623981, 0xcadcd4e59ef40c4d, 0x9abfd8766a33735c,
    0x0e3ea96b5304a7d0, 0xad0c42d6fc585992, 0x187306c89bc215a9, 0xd4a60abcf3792b95,
    0xf935451de4f21df2, 0xa9538f0419755787, 0xdb9acddff56ca510, 0xd06c98cd5c0975eb,
    0xe612a3cb9ecba951, 0xc766e62cfcadaf96, 0xee64435a9752fe72, 0xa192d576b245165a,
    0x0a8787bf8ecb74b2, 0x81b3e73d20b49b6f, 0x7fa8220ba3b2ecea, 0x245731c13ca42499,
    0xb78dbfaf3a8d83bd, 0xea1ad565322a1a0b, 0x60e61c23a3795013, 0x6606d7e446282b93,
    0x6ca4ecb15c5f91e1, 0x9f626da15c9625f3, 0xe51b38608ef25f57, 0x958a324ceb064572,
};

// Gives 00, 01, 02 and so on; length 0 gives the empty message. The cast would wrap from 256 on,
// but the longest message here has 63 bytes.
std::vector<std::uint8_t> counting_bytes(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(SipHash, MatchesThePublishedTwoFourVectors) {
  // The index into the table is also the message length, so the order of the vectors matters.
  for (std::size_t length = 0; length < kSip24Vectors.size(); ++length) {
    EXPECT_EQ(suite::siphash(suite::kSip24, kEy0, kEy1, counting_bytes(length)),
              kSip24Vectors[length])
        << "message length " << length;
  }
}

// The same messages under SipHash-1-3, as an independent implementation computes them;
// the lengths cover an empty message, partial blocks and whole blocks.
TEST(SipHash, MatchesOneThreeValuesOfAnIndependentImplementation) {
  struct Vector {
    std::size_t length;
    std::uint64_t hash;
  };
  // SipHash reads blocks of 8 bytes, so the lengths sit around the block edges: 7 is one byte
  // short, 8 fills one block, 9 starts a second, and 63 is seven whole blocks and 7 bytes over.
  const Vector vectors[] = {{0, 0xabac0158050fc4dc},  {1, 0xc9f49bf37d57ca93},
                            {7, 0xd3927d989bb11140},  {8, 0x369095118d299a8e},
                            {9, 0x25a48eb36c063de4},  {15, 0xd320d86d2a519956},
                            {16, 0xcc4fdd1a7d908b66}, {63, 0x9d199062b7bbb3a8}};
  for (const Vector& vector : vectors) {
    EXPECT_EQ(suite::siphash(suite::kSip13, kEy0, kEy1, counting_bytes(vector.length)), vector.hash)
        << "message length " << vector.length;
  }
}

}  // namespace
