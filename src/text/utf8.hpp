// UTF-8 decoding as the reports and checks show captured bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it
// starts with an invalid one.
std::size_t valid_sequence_length(std::string_view bytes);

// The length of the maximal invalid subsequence at the start of `bytes` (which must not
// start with a valid sequence): the bytes that one U+FFFD replaces.
std::size_t invalid_sequence_length(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The bytes with every maximal invalid subsequence replaced by U+FFFD; valid text passes
// unchanged.
std::string decode_lossy(std::string_view bytes);

}  // namespace text
