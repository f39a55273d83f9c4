#include "zarn/perch_id.hpp"

#include <algorithm>

#include "zarn/errors.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace {

// Unicode white space that is not a control character.
bool is_white_space(char32_t c) {
  return c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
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
  if (stem == U"CON" || stem == U"PRN" || stem == U"AUX" || stem == U"NUL" || stem == U"CONIN$" ||
      stem == U"CONOUT$")
    return true;
  if (stem.size() != 4 || (stem.substr(0, 3) != U"COM" && stem.substr(0, 3) != U"LPT"))
    return false;
  const char32_t digit = stem[3];
  return (digit >= U'1' && digit <= U'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

std::optional<std::string> perch_id_problem(std::string_view id) {
  if (id.empty()) return "it is empty";
  const auto characters = decode_utf8(id);
  if (!characters) return "it is not valid UTF-8";
  if (characters->size() > kMaxPerchIdCharacters)
    return "it is longer than " + std::to_string(kMaxPerchIdCharacters) + " characters";
  if (std::ranges::any_of(*characters, is_control)) return "it contains a control character";
  if (std::ranges::any_of(*characters, is_invisible_format))
    return "it contains an invisible format character or a line separator";
  if (is_white_space(characters->front()) || is_white_space(characters->back()))
    return "it starts or ends with white space";
  if (const auto bad = id.find_first_of("<>:\"/\\|?*"); bad != std::string_view::npos)
    return std::string("it contains '") + id[bad] + "', which Windows file names cannot hold";
  if (id.find(',') != std::string_view::npos)
    return "it contains ',', which separates ids in zarn's lists";
  if (id.front() == '-') return "it starts with '-', which marks an option";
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
