#include "quoted.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "utf8.hpp"

namespace text {
namespace {

struct Range {
  char32_t first, last;
};

// Characters a quoted text shows as \u{x}: controls (C0, DEL, C1); format and other
// invisible characters; spaces other than U+0020; line and paragraph separators;
// private-use characters and noncharacters; combining marks and other characters that
// attach to the one before them (the general combining blocks, the Hebrew and Arabic
// points, variation selectors, emoji modifiers, the kana voicing marks). Sorted.
constexpr std::array kEscapedRanges = std::to_array<Range>({
    {0x0000, 0x001F},    {0x007F, 0x009F},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},
    {0x0300, 0x036F},    {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},
    {0x05C1, 0x05C2},    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0600, 0x0605},
    {0x0610, 0x061A},    {0x061C, 0x061C},   {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DD},    {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},
    {0x070F, 0x070F},    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},    {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},
    {0x2066, 0x206F},    {0x20D0, 0x20FF},   {0x3000, 0x3000},   {0x302A, 0x302F},
    {0x3099, 0x309A},    {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x1D173, 0x1D17A},
    {0x1F3FB, 0x1F3FF},  {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    {0xF0000, 0x10FFFF},
});
static_assert(std::ranges::is_sorted(kEscapedRanges, {}, &Range::first));

bool is_noncharacter(char32_t c) {
  return (c & 0xFFFE) == 0xFFFE;
}

bool shown_as_code(char32_t c) {
  if (is_noncharacter(c)) return true;
  const auto after = std::upper_bound(kEscapedRanges.begin(), kEscapedRanges.end(), c,
                                      [](char32_t v, const Range& r) { return v < r.first; });
  return after != kEscapedRanges.begin() && c <= std::prev(after)->last;
}

// The code point of one well-formed UTF-8 sequence.
char32_t code_point(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 1) return byte(0);
  const unsigned lead_bits = 7 - static_cast<unsigned>(sequence.size());
  char32_t c = byte(0) & ((1u << lead_bits) - 1);
  for (std::size_t i = 1; i < sequence.size(); ++i)
    c = (c << 6) | (byte(i) & 0x3Fu);
  return c;
}

}  // namespace

std::string quoted(std::string_view text) {
  const std::string valid = decode_lossy(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < valid.size();) {
    const std::string_view rest = std::string_view(valid).substr(i);
    const std::string_view sequence = rest.substr(0, valid_sequence_length(rest));
    i += sequence.size();
    const char32_t c = code_point(sequence);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (shown_as_code(c)) {
      char code[16];
      std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
      out += code;
    } else {
      out += sequence;
    }
  }
  return out + "\"";
}

}  // namespace text
