// The JSON string escaper checked by round trip: a strict decoder of JSON string contents,
// written here from the grammar, must accept every escaped text and give back the bytes.
// Plain decimals must read back as the same double.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "harness/reports/json_text.hpp"
#include "text/json_escaped.hpp"

namespace {

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// The inside of a JSON string: no raw quotation mark, backslash only in an escape, no
// control character. A \u escape is taken here only below U+0080, the only ones the
// escaper writes, so it stands for one byte. Nothing when the text is not valid.
std::optional<std::string> decode_json_string(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte < 0x20) return std::nullopt;
    if (byte != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        if (text.size() - i < 5) return std::nullopt;
        unsigned code = 0;
        for (std::size_t k = 1; k <= 4; ++k) {
          const std::optional<unsigned> digit = hex_digit(text[i + k]);
          if (!digit) return std::nullopt;
          code = code * 16 + *digit;
        }
        if (code >= 0x80) return std::nullopt;
        out += static_cast<char>(code);
        i += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string escaped = text::json_escaped(bytes);
  if (decode_json_string(escaped) != std::string(bytes)) std::abort();
  // DEL is legal in JSON but escaped so that no report carries it raw.
  if (escaped.find('\x7F') != std::string::npos) std::abort();

  double value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    if (std::isfinite(value)) {
      const std::string text = suite::plain_decimal(value);
      if (text.find_first_of("eE") != std::string::npos) std::abort();
      double back = 0;
      const std::from_chars_result read =
          std::from_chars(text.data(), text.data() + text.size(), back);
      if (read.ec != std::errc() || read.ptr != text.data() + text.size() || back != value)
        std::abort();
    }
  }
  return 0;
}
