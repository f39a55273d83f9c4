// UTF-8 decoding against a strict decoder written here from the table of well-formed
// byte sequences (shortest form only, no surrogates, nothing above U+10FFFF).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace {

// How far the start of `bytes` follows the table of well-formed sequences: the bytes
// that match and the length the lead byte asks for (0 for a byte that leads nothing).
struct Prefix {
  std::size_t matched = 0;
  std::size_t needed = 0;
};

Prefix well_formed_prefix(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, 1};
  std::size_t needed = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 0};
  }
  std::size_t matched = 1;
  for (; matched < needed && matched < bytes.size(); ++matched) {
    const std::uint8_t b = byte(matched);
    if (matched == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
  }
  return {matched, needed};
}

std::size_t reference_sequence_length(std::string_view bytes) {
  const Prefix prefix = well_formed_prefix(bytes);
  return prefix.matched == prefix.needed ? prefix.needed : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool valid = true;
  std::string expected;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::string_view rest = bytes.substr(at);
    const std::size_t length = reference_sequence_length(rest);
    if (text::valid_sequence_length(rest) != length) std::abort();
    if (length > 0) {
      expected += rest.substr(0, length);
      at += length;
      continue;
    }
    valid = false;
    // The maximal invalid subsequence: the matching prefix of a sequence, at least a byte.
    const std::size_t invalid = text::invalid_sequence_length(rest);
    if (invalid != std::max<std::size_t>(1, well_formed_prefix(rest).matched)) std::abort();
    expected += "\xEF\xBF\xBD";
    at += invalid;
  }
  if (text::is_valid_utf8(bytes) != valid) std::abort();
  const std::string decoded = text::decode_lossy(bytes);
  if (decoded != expected) std::abort();
  if (!text::is_valid_utf8(decoded)) std::abort();
  return 0;
}
