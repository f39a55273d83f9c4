// Directories the suite creates, finds and removes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// The system's temporary-files directory; on POSIX systems TMPDIR as the system sees it
// (canonical: no link, `.`, `..` or doubled separator), where it exists.
std::filesystem::path temp_directory();
// The current user's profile (home) directory as the system reports it.
std::optional<std::filesystem::path> user_profile_directory();

// Creates a fresh directory under `parent` whose name starts with `prefix`, readable and
// writable by the owner alone, with no race on the name: its path.
Result<std::filesystem::path> make_private_directory(const std::filesystem::path& parent,
                                                     std::string_view prefix);

// Creates exactly `dir`, readable and writable by the owner alone, where nothing was:
// std::errc::file_exists when something is there already (never followed, when a link).
Result<void> make_private_directory_at(const std::filesystem::path& dir);

// What stayed of a tree that could not be removed entirely: the first entry that stayed
// (an empty path: the tree's root) and why.
struct Leftover {
  std::filesystem::path path;
  std::error_code reason;
};

// Removes a directory tree. Symbolic links (and on Windows junctions) are removed, never
// followed, so nothing outside the tree is touched; read-only entries are removed too.
// Nothing mounted inside the tree is entered (another file system or, on Linux, a bind
// mount of the same one): it stays with its contents. On POSIX the walk holds a few
// descriptors whatever the depth. Nothing when the tree is gone, else what stayed.
std::optional<Leftover> remove_tree(const std::filesystem::path& root) noexcept;

// A directory held from the moment it is made, so that it can be found and removed
// wherever it is moved later, or replaced by a link (on Linux a descriptor on it, which
// follows the directory; elsewhere nothing is held, and a moved directory is not found).
class HeldDirectory {
 public:
  HeldDirectory() = default;  // holds nothing
  // Holds `dir`; holds nothing when it cannot be opened (descriptors ran short).
  static HeldDirectory hold(const std::filesystem::path& dir) noexcept;
  HeldDirectory(HeldDirectory&& other) noexcept;
  HeldDirectory& operator=(HeldDirectory&& other) noexcept;
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  // Closes the descriptor on Linux; trivial where nothing is held (Windows).
  ~HeldDirectory();  // NOLINT(performance-trivially-destructible)

  // Where the held directory is now, when that is no longer `made_at`: nothing when it is
  // still there, has been removed, or nothing is held; std::errc::no_such_file_or_directory
  // when it is still somewhere but that cannot be told.
  Result<std::optional<std::filesystem::path>> moved_to(const std::filesystem::path& made_at) const;
  // Removes the held directory where it is now, `now`, as remove_tree() does, through the
  // descriptor (its contents) and its parent (its entry, checked to be the very directory):
  // a link swapped in on the way cannot redirect it. Nothing when it is gone, else what
  // stayed.
  std::optional<Leftover> remove_at(const std::filesystem::path& now) const noexcept;

 private:
  std::intptr_t native_ = -1;
};

// Private directories that must not outlive the process: each is recorded until it is
// gone, so that whichever way the process ends, what is still there is tried again.
//
// make_owned_directory makes a private directory as make_private_directory does, and
// records it before it makes it; once stop_making_owned_directories or remove_all_owned_directories
// has been called it makes none any more (std::errc::operation_canceled).
Result<std::filesystem::path> make_owned_directory(const std::filesystem::path& parent,
                                                   std::string_view prefix);
// Its owner lets go of an owned directory: the processes that name it are ended first
// (end_descendants_naming), then it is removed with remove_tree and forgotten. What
// cannot be removed stays recorded, for remove_all_owned_directories to try again.
void remove_owned_directory(const std::filesystem::path& dir) noexcept;
// Its owner keeps an owned directory for the user to look into: the processes that name
// it are ended, and it is no longer waited for; remove_all_owned_directories still removes
// it, until forget_owned_directory lets it outlive the process.
void keep_owned_directory(const std::filesystem::path& dir) noexcept;
void forget_owned_directory(const std::filesystem::path& dir) noexcept;
// The number of owned directories whose owners have not let go of them yet.
std::size_t owned_directory_count() noexcept;
// From now on make_owned_directory makes none.
void stop_making_owned_directories() noexcept;

// An owned directory that even the last removal left, and what stayed of it.
struct OwnedLeftover {
  std::filesystem::path directory;
  Leftover first;
};
// Makes no more owned directories and removes every one still recorded, as
// remove_owned_directory does; gives those that stay, in the order of their paths. Safe
// to call from any thread while others remove theirs.
std::vector<OwnedLeftover> remove_all_owned_directories() noexcept;

}  // namespace platform
