// Directories the suite creates, finds and removes.
#pragma once

#include <cstddef>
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
// A directory that is another file system mounted inside the tree stays with its
// contents. Errors are ignored.
void remove_tree(const std::filesystem::path& root) noexcept;

// Private directories that must not outlive the process: each is recorded while it
// exists, so that whichever way the process ends, what is still there can be removed.
//
// make_owned_directory makes a private directory as make_private_directory does and
// records it; once stop_making_owned_directories or remove_all_owned_directories has
// been called it makes none any more (std::errc::operation_canceled).
std::filesystem::path make_owned_directory(const std::filesystem::path& parent,
                                           std::string_view prefix, std::error_code& error);
// Removes an owned directory with remove_tree and forgets it.
void remove_owned_directory(const std::filesystem::path& dir) noexcept;
// The number of owned directories that still exist (or are being removed).
std::size_t owned_directory_count() noexcept;
// From now on make_owned_directory makes none.
void stop_making_owned_directories() noexcept;
// Makes no more owned directories and removes every one still recorded. Safe to call
// from any thread while others remove theirs.
void remove_all_owned_directories() noexcept;

}  // namespace platform
