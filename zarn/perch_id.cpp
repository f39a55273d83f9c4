#include "zarn/perch_id.hpp"

#include <algorithm>
#include <cstdio>

#include "zarn/errors.hpp"

namespace zarn {

namespace {

// The code points of `text`, or nothing when it is not valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string code_points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || text.size() - i < length) return std::nullopt;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return std::nullopt;
    code_points += code;
    i += length;
  }
  return code_points;
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Unicode white space that is not a control character.
bool is_white_space(char32_t c) {
  return c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t ascii_upper(char32_t c) {
  return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
}

// Windows opens a device for these names whatever follows the first dot, and ignores
// spaces before that dot. The superscript digits count as digits there.
bool is_reserved_device_name(std::u32string_view id) {
  std::u32string stem(id.substr(0, id.find(U'.')));
  while (!stem.empty() && stem.back() == U' ')
    stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), ascii_upper);
  if (stem == U"CON" || stem == U"PRN" || stem == U"AUX" || stem == U"NUL") return true;
  if (stem.size() != 4 || (stem.substr(0, 3) != U"COM" && stem.substr(0, 3) != U"LPT"))
    return false;
  const char32_t digit = stem[3];
  return (digit >= U'1' && digit <= U'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// `id` for an error message: control characters and bytes that are not UTF-8 as \xNN, so
// that the message stays one line and shows what was given.
std::string shown(std::string_view id) {
  const bool valid = decode_utf8(id).has_value();
  std::string text;
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (!valid && byte >= 0x80)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> perch_id_problem(std::string_view id) {
  if (id.empty()) return "it is empty";
  const auto characters = decode_utf8(id);
  if (!characters) return "it is not valid UTF-8";
  if (characters->size() > kMaxPerchIdCharacters)
    return "it is longer than " + std::to_string(kMaxPerchIdCharacters) + " characters";
  if (std::ranges::any_of(*characters, is_control)) return "it contains a control character";
  if (is_white_space(characters->front()) || is_white_space(characters->back()))
    return "it starts or ends with white space";
  if (const auto bad = id.find_first_of("<>:\"/\\|?*"); bad != std::string_view::npos)
    return std::string("it contains '") + id[bad] + "', which Windows file names cannot hold";
  if (id == "." || id == "..") return "it names a directory itself ('.' or '..')";
  if (id.front() == '.') return "it starts with a dot (such names are zarn's own)";
  if (id.back() == '.') return "it ends with a dot, which Windows drops from file names";
  if (is_reserved_device_name(*characters)) return "it is a device name that Windows reserves";
  return std::nullopt;
}

void require_perch_id(std::string_view id, std::string_view what) {
  if (auto problem = perch_id_problem(id)) {
    throw CommandError(kExitUsage,
                       "zarn: invalid " + std::string(what) + " '" + shown(id) + "': " + *problem);
  }
}

}  // namespace zarn
