#include "zarn/perch_id.hpp"

#include <algorithm>

#include "zarn/errors.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace {

constexpr std::size_t kMaxFileNameLength = 255;
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Unicode white space that is not a control character.
bool is_white_space(char32_t c) {
  return c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// A character that a decomposed spelling is made of and a precomposed one never holds:
// the combining marks of the general combining blocks, and the conjoining Hangul jamo
// (a syllable spelled as its letters). Refusing them leaves one spelling of such an id,
// the precomposed one, with no normalisation tables.
bool is_decomposed_part(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1100 && c <= 0x11FF) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}

char32_t ascii_upper(char32_t c) {
  return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
}

// The upper case of the small letters of the scripts whose case a file system folds
// most often; every other character stands for itself.
char32_t upper(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
      (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
    return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0x561 && c <= 0x586) return c - 0x30;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  // Pairs of capital and small letter, the small one odd (Latin Extended-A, Cyrillic).
  const bool odd_pair = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) ||
                        (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) ||
                        (c >= 0x4D0 && c <= 0x52F);
  if (odd_pair && c % 2 == 1) return c - 1;
  // The same with the small letter even.
  const bool even_pair =
      (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE);
  if (even_pair && c % 2 == 0) return c - 1;
  return c;
}

// Windows opens a device for these names whatever follows the first dot, and ignores
// spaces before that dot. The superscript digits count as digits there, and some of its
// versions reserve COM0 and LPT0 as well.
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
  return (digit >= U'0' && digit <= U'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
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
  if (std::ranges::any_of(*characters, is_default_ignorable))
    return "it contains a character that shows as nothing (a variation selector, a filler or "
           "another default-ignorable character)";
  if (std::ranges::any_of(*characters, is_decomposed_part))
    return "it contains a combining mark or a conjoining Hangul jamo (an id is written "
           "precomposed)";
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

std::optional<std::string> stored_name_problem(std::string_view name) {
  if (name.empty()) return "it is empty";
  const auto characters = decode_utf8(name);
  if (!characters) return "it is not valid UTF-8";
  // No file system zarn runs on holds a longer name (255 bytes, or on Windows UTF-16 units).
  if (characters->size() > kMaxFileNameLength || (!kWindows && name.size() > kMaxFileNameLength))
    return "it is longer than a file name can be";
  if (std::ranges::any_of(*characters, is_control)) return "it contains a control character";
  if (std::ranges::any_of(*characters, [](char32_t c) { return c == 0x2028 || c == 0x2029; }))
    return "it contains a line separator";
  if (name.find_first_of("/\\") != std::string_view::npos) return "it contains a path separator";
  if (name.front() == '.') return "it starts with a dot (such names are zarn's own)";
#ifdef _WIN32
  // Windows file names hold none of these, and a name with one would mean another file there.
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos)
    return "it contains a character Windows file names cannot hold";
  if (is_reserved_device_name(*characters)) return "it is a device name that Windows reserves";
#endif
  return std::nullopt;
}

std::u32string perch_id_key(std::string_view id) {
  std::u32string key = decode_utf8(id).value_or(std::u32string());
  std::transform(key.begin(), key.end(), key.begin(), upper);
  return key;
}

void require_perch_id(std::string_view id, std::string_view what) {
  if (auto problem = perch_id_problem(id)) {
    throw CommandError(kExitUsage,
                       "zarn: invalid " + std::string(what) + " '" + shown(id) + "': " + *problem);
  }
}

}  // namespace zarn
