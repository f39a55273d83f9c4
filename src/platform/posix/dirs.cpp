#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dirs.hpp"
#include "platform/environment.hpp"

namespace platform {

std::filesystem::path temp_directory() {
  // TMPDIR as given: a directory that is missing or not writable must show as an error
  // where it is used, not be replaced silently by another one.
  if (auto dir = get_env("TMPDIR"); dir && !dir->empty()) return std::filesystem::path(*dir);
  return "/tmp";
}

std::optional<std::filesystem::path> user_profile_directory() {
  if (auto home = get_env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
  return std::filesystem::path(entry->pw_dir);
}

std::filesystem::path make_private_directory(const std::filesystem::path& parent,
                                             std::string_view prefix, std::error_code& error) {
  // mkdtemp picks the name and creates the directory in one step, mode 0700.
  std::string pattern = (parent / std::string(prefix)).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error.assign(errno, std::system_category());
    return {};
  }
  error.clear();
  return pattern;
}

namespace {

// Gives the owner its rights back on every real directory of the tree, before looking
// inside it; symbolic links are never followed.
void restore_owner_rights(const std::filesystem::path& dir) noexcept {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(dir, error))) return;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    restore_owner_rights(it->path());
  }
}

}  // namespace

void remove_tree(const std::filesystem::path& root) noexcept {
  namespace fs = std::filesystem;
  std::error_code error;
  // remove_all removes symbolic links themselves and never descends through them.
  fs::remove_all(root, error);
  if (!error) return;
  // A directory the tool made read-only keeps its entries until its rights come back.
  restore_owner_rights(root);
  fs::remove_all(root, error);
}

}  // namespace platform
