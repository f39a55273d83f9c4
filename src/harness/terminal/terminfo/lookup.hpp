// Finding a terminal's compiled entry in the terminal-capability database.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite::terminfo {

// What the search depends on, read from the environment by the caller.
struct LookupSettings {
  std::optional<std::string> terminfo;        // TERMINFO
  std::optional<std::string> terminfo_dirs;   // TERMINFO_DIRS
  std::optional<std::filesystem::path> home;  // the user's home, holding ".terminfo"
};

// The home directory searched: USERPROFILE when set and not empty, else the user's
// profile directory as the system reports it.
std::optional<std::filesystem::path> terminfo_home(
    const std::optional<std::string>& userprofile,
    const std::optional<std::filesystem::path>& profile_directory);

// The directories searched, in order: TERMINFO; then each entry of TERMINFO_DIRS (an
// empty entry stands for the system database) or, without that variable, the home's
// ".terminfo" and the usual system places.
std::vector<std::filesystem::path> terminfo_directories(const LookupSettings& settings);

// The first existing file <directory>/<first character>/<term>, or failing that
// <directory>/<code of that character in lower-case hex>/<term>, over the directories in
// order. A name that is not a plain file name (empty, ".", "..", or holding a directory
// separator) is never looked up: it would lead outside the database.
std::optional<std::filesystem::path> find_entry_file(
    std::string_view term, const std::vector<std::filesystem::path>& directories);

}  // namespace suite::terminfo
