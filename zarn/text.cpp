#include "zarn/text.hpp"

#include <cstdio>

namespace zarn {

namespace {

// The length of the UTF-8 sequence that starts with `lead`; 0 when no sequence does.
std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80   ? 1
         : lead < 0xC2 ? 0
         : lead < 0xE0 ? 2
         : lead < 0xF0 ? 3
         : lead < 0xF5 ? 4
                       : 0;
}

// The code point at `text[at]`, and its length in bytes; a length of 0 when the bytes
// there are not one valid UTF-8 sequence.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = sequence_length(lead);
  if (length == 0 || text.size() - at < length) return {0, 0};
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    code = (code << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return {0, 0};
  return {code, length};
}

std::string escape_byte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(byte));
  return text;
}

std::string escape(char32_t code) {
  char text[16];
  if (code < 0x80) {
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(code));
  } else if (code < 0x10000) {
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(code));
  } else {
    std::snprintf(text, sizeof text, "\\U%08X", static_cast<unsigned>(code));
  }
  return text;
}

// Copies `text`, writing out the code points `hidden` picks and the bytes that are not
// UTF-8 that `hidden_byte` picks (as \xNN); other such bytes are copied.
template <typename Hidden, typename HiddenByte>
std::string escaped(std::string_view text, Hidden hidden, HiddenByte hidden_byte) {
  std::string result;
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length] = code_point_at(text, at);
    if (length == 0) {
      // A stray byte shows as the byte it is (\xFF), never as the character U+00FF.
      const auto byte = static_cast<unsigned char>(text[at]);
      result += hidden_byte(byte) ? escape_byte(byte) : text.substr(at, 1);
      ++at;
      continue;
    }
    result += hidden(code) ? escape(code) : text.substr(at, length);
    at += length;
  }
  return result;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string code_points;
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length] = code_point_at(text, at);
    if (length == 0) return std::nullopt;
    code_points += code;
    at += length;
  }
  return code_points;
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_invisible_format(char32_t c) {
  // Unicode's general category Cf, and the separators Zl and Zp.
  return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
         c == 0x890 || c == 0x891 || c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 ||
         (c >= 0xE0020 && c <= 0xE007F);
}

bool is_default_ignorable(char32_t c) {
  // Unicode's Default_Ignorable_Code_Point (variation selectors, fillers, combining grapheme
  // joiner, the Khmer inherent vowels, Mongolian selectors, reserved ranges), and the Braille
  // blank, which no font draws either.
  return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
         c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x2800 ||
         c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

std::string shown(std::string_view text) {
  return escaped(
      text,
      [](char32_t c) { return is_control(c) || is_invisible_format(c) || is_default_ignorable(c); },
      [](unsigned char) { return true; });
}

std::string terminal_safe(std::string_view text) {
  // A stray byte 0x80-0x9F is a C1 control to a terminal that reads bytes (0x9B opens a
  // control sequence as ESC [ does): written out like the C1 characters.
  return escaped(
      text, [](char32_t c) { return is_control(c) && c != U'\n' && c != U'\t'; },
      [](unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; });
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

}  // namespace zarn
