/*
 * Writes text as JSON string literals and reads one JSON object into a map of its members. Each
 * parse has its own Reader, whose cursor moves only forward through the text. object_document
 * walks the top level and stores the values, while nested ones are merely checked by value_text
 * and kept as source text. The first method to answer false ends the whole parse, so nothing is
 * ever rewound.
 */
#include "zarn/json.hpp"

#include <cstdint>
#include <cstdio>

namespace zarn {

// Bytes from 0x80 up are copied unchanged, so the result is valid UTF-8 only if `text` is.
std::string json_quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

namespace {

// The lead byte carries the length and each later byte six bits: 0xE9 gives 0xC3 0xA9. The caller
// keeps surrogates out, as escape does.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A recursive-descent reader of one JSON text; every method answers false on bad input.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<std::map<std::string, JsonValue>> object_document() {
    std::map<std::string, JsonValue> members;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (!take('}')) {
      do {
        std::string key;
        JsonValue value;
        skip_space();
        if (!string(key)) return std::nullopt;
        skip_space();
        if (!take(':')) return std::nullopt;
        skip_space();
        // Taken after the leading space, and at_ stops before any trailing space, so the member in
        // {"a": [1, 2] } gets the text [1, 2], inner space included.
        const std::size_t start = at_;
        value.is_string = peek() == '"';
        if (value.is_string) {
          if (!string(value.text)) return std::nullopt;
        } else {
          if (!value_text()) return std::nullopt;
          value.text = std::string(text_.substr(start, at_ - start));
        }
        // A repeated key is accepted, and its last value wins.
        members[key] = value;
        skip_space();
      } while (take(','));
      if (!take('}')) return std::nullopt;
    }
    skip_space();
    // Only white space may follow the closing brace.
    if (at_ != text_.size()) return std::nullopt;
    return members;
  }

 private:
  // At the end it answers '\0', which starts no token, so callers need no bounds check of their
  // own.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool take_word(std::string_view word) {
    // substr stops at the end of the text, so a word cut short compares unequal.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  void skip_space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
      ++at_;
  }

  bool value_text() {
    skip_space();
    std::string ignored;
    switch (peek()) {
      case '"':
        return string(ignored);
      case '{':
        return container('{', '}', true);
      case '[':
        return container('[', ']', false);
      case 't':
        return take_word("true");
      case 'f':
        return take_word("false");
      case 'n':
        return take_word("null");
      default:
        return number();
    }
  }

  // Nesting deeper than zarn's own flat files ever need is refused rather than followed
  // down the stack: a hostile file of brackets must not crash the tool.
  bool container(char open, char close, bool keyed) {
    // The outermost object is not counted: 64 levels inside it are read, a 65th is refused.
    if (depth_ == kMaxDepth) return false;
    ++depth_;
    const bool read = container_contents(open, close, keyed);
    // Lowered on failure as well as success, so the depth measures nesting and not the number of
    // containers read.
    --depth_;
    return read;
  }

  bool container_contents(char open, char close, bool keyed) {
    take(open);
    skip_space();
    if (take(close)) return true;
    do {
      skip_space();
      if (keyed) {
        std::string key;
        if (!string(key)) return false;
        skip_space();
        if (!take(':')) return false;
      }
      // A comma must be followed by another value, so [1,] is refused here.
      if (!value_text()) return false;
      skip_space();
    } while (take(','));
    return take(close);
  }

  bool digits() {
    const std::size_t start = at_;
    while (peek() >= '0' && peek() <= '9')
      ++at_;
    return at_ > start;
  }

  bool number() {
    take('-');
    // A leading zero stands alone: in 012 the number ends after the 0, and the caller refuses the
    // 1 as neither comma nor closing bracket.
    if (!take('0') && !digits()) return false;
    if (take('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(std::uint32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = peek();
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<std::uint32_t>(c - '0');
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        code |= static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      } else {
        return false;
      }
      ++at_;
    }
    return true;
  }

  bool escape(std::string& out) {
    const char c = peek();
    // At the end of the text this steps past it, which is harmless: the '\0' from peek falls to
    // the default case and the parse stops.
    ++at_;
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t code;
    if (!hex4(code)) return false;
    if (code >= 0xD800 && code < 0xDC00) {  // a high surrogate needs its low half
      std::uint32_t low;
      if (!take_word("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code < 0xE000) {
      return false;
    }
    append_utf8(out, code);
    return true;
  }

  // Appends to `out`, so callers pass an empty string. After a failure it may hold part of the
  // text and must not be used.
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
      } else if (!escape(out)) {
        return false;
      }
    }
    return false;
  }

  static constexpr int kMaxDepth = 64;

  std::string_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

std::optional<std::map<std::string, JsonValue>> parse_json_object(std::string_view text) {
  // The members are copies, so the map may outlive `text`.
  return Reader(text).object_document();
}

}  // namespace zarn
