// Directories the suite creates, finds and removes.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace platform {

// The system's temporary-files directory.
std::filesystem::path temp_directory();
// The current user's profile (home) directory as the system reports it.
std::optional<std::filesystem::path> user_profile_directory();

// Creates a fresh directory under `parent` whose name starts with `prefix`, readable and
// writable by the owner alone, with no race on the name.
std::filesystem::path make_private_directory(const std::filesystem::path& parent,
                                             std::string_view prefix, std::error_code& error);

// Removes a directory tree. Symbolic links (and on Windows junctions) are removed, never
// followed, so nothing outside the tree is touched; read-only entries are removed too.
// Errors are ignored.
void remove_tree(const std::filesystem::path& root) noexcept;

}  // namespace platform
