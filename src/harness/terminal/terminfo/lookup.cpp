/*
 * Builds the ordered list of database directories from the settings, then probes it for a
 * terminal's entry file. The terminal name is checked before anything else is derived from it; its
 * first character then gives the two subdirectory names tried in each directory. File system
 * errors count as "not there", so the search goes on to the next candidate.
 */
#include "harness/terminal/terminfo/lookup.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace suite::terminfo {
namespace {

constexpr std::string_view kSystemDatabase = "/usr/share/terminfo";
constexpr std::string_view kUsualDirectories[] = {"/etc/terminfo", "/lib/terminfo", kSystemDatabase,
                                                  "/boot/system/data/terminfo"};

// Environment values are UTF-8; a path made from them must keep every character.
std::filesystem::path path_from_utf8(std::string_view text) {
  // Going through char8_t makes the path decode the bytes as UTF-8; plain char would be read in
  // the native narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The first character of a valid UTF-8 text: its bytes and its code point.
struct FirstCharacter {
  std::string_view bytes;
  std::uint32_t code = 0;
};

// The text must not be empty, which find_entry_file ensures by its name check. For the bytes C3 A9
// the lead gives 3, and (3 << 6) | 0x29 is 0xE9, so the hexadecimal subdirectory is "e9".
FirstCharacter first_character(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  std::size_t length = 1;
  std::uint32_t code = lead;
  if (lead >= 0xF0) {
    length = 4;
    code = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
  }
  // A sequence cut short by the end of the text must not be read past it.
  length = std::min(length, text.size());
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
  }
  return {text.substr(0, length), code};
}

std::string lower_hex(std::uint32_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  // Runs at least once, so that zero gives "0" and not an empty name.
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

// A name with a separator differs from its own last component: "a/b" against "b". "." and ".."
// equal theirs, so they need their own tests.
bool is_plain_file_name(const std::filesystem::path& name) {
  return !name.empty() && name == name.filename() && !name.has_root_path() && name != "." &&
         name != "..";
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::filesystem::path> terminfo_home(
    const std::optional<std::string>& userprofile,
    const std::optional<std::filesystem::path>& profile_directory) {
  if (userprofile && !userprofile->empty()) return path_from_utf8(*userprofile);
  return profile_directory;
}

std::vector<std::filesystem::path> terminfo_directories(const LookupSettings& settings) {
  std::vector<std::filesystem::path> directories;
  // An empty value gives an empty path, which find_entry_file skips because it is not a directory.
  if (settings.terminfo) directories.push_back(path_from_utf8(*settings.terminfo));
  if (settings.terminfo_dirs) {
    const std::string_view list = *settings.terminfo_dirs;
    std::size_t start = 0;
    // "a::b" gives a, the system database and b; an empty list still gives one entry, the system
    // database.
    while (true) {
      const auto colon = list.find(':', start);
      const auto entry = list.substr(start, colon - start);
      directories.push_back(path_from_utf8(entry.empty() ? kSystemDatabase : entry));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    return directories;
  }
  if (settings.home) directories.push_back(*settings.home / ".terminfo");
  for (const auto directory : kUsualDirectories)
    directories.push_back(path_from_utf8(directory));
  return directories;
}

std::optional<std::filesystem::path> find_entry_file(
    std::string_view term, const std::vector<std::filesystem::path>& directories) {
  const auto name = path_from_utf8(term);
  if (!is_plain_file_name(name)) return std::nullopt;
  const auto first = first_character(term);
  const auto letter = path_from_utf8(first.bytes);
  const auto hex = path_from_utf8(lower_hex(first.code));
  for (const auto& directory : directories) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) continue;
    // For "xterm" this tries x/xterm, then 78/xterm, before moving to the next directory.
    for (const auto& subdirectory : {letter, hex}) {
      auto candidate = directory / subdirectory / name;
      if (is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace suite::terminfo
