#include "utf8.hpp"

namespace text {
namespace {

unsigned char at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// The range the second byte of a sequence may take after the lead byte: this is what
// excludes overlong forms, surrogates and code points above U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char second) {
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return second >= 0x80 && second <= 0xBF;
}

std::size_t expected_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// How many bytes from the start form a valid prefix of a sequence (at least the lead).
std::size_t valid_prefix(std::string_view bytes, std::size_t& needed) {
  const unsigned char lead = at(bytes, 0);
  needed = expected_length(lead);
  if (needed <= 1) return needed;
  std::size_t k = 1;
  while (k < needed && k < bytes.size()) {
    const unsigned char b = at(bytes, k);
    const bool ok = k == 1 ? second_byte_ok(lead, b) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
    ++k;
  }
  return k;
}

}  // namespace

std::size_t valid_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  std::size_t needed = 0;
  const std::size_t prefix = valid_prefix(bytes, needed);
  return needed != 0 && prefix == needed ? needed : 0;
}

std::size_t invalid_sequence_length(std::string_view bytes) {
  std::size_t needed = 0;
  const std::size_t prefix = valid_prefix(bytes, needed);
  return prefix == 0 ? 1 : prefix;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = valid_sequence_length(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t length = valid_sequence_length(bytes);
    if (length != 0) {
      out.append(bytes.substr(0, length));
    } else {
      length = invalid_sequence_length(bytes);
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace text
