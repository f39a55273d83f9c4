#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dirs.hpp"
#include "platform/environment.hpp"

namespace platform {

std::filesystem::path temp_directory() {
  // TMPDIR as given: a directory that is missing or not writable must show as an error
  // where it is used, not be replaced silently by another one.
  // A relative one is taken from the working directory now, so every path made under it
  // is absolute, as a tool's HOME must be.
  if (auto dir = get_env("TMPDIR"); dir && !dir->empty()) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(*dir, error);
    return error ? std::filesystem::path(*dir) : absolute;
  }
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

// Everything below works through directory descriptors opened without following links,
// relative to the directory above: an entry renamed or swapped for a symbolic link while
// the tree is removed can only make that entry fail, never redirect a change outside it.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the directory `name` under `parent` (a descriptor, or AT_FDCWD for a path) when
// it is a real directory on the file system `device`, with its owner's rights restored so
// that its entries can be listed and removed. -1 when it is not, or cannot be opened.
int open_directory_to_empty(int parent, const char* name, dev_t device) {
  int fd = ::openat(parent, name, kDirectoryFlags);
  if (fd < 0 && errno == EACCES) {
    // A directory the tool made unreadable: its rights come back first. fchmodat with
    // AT_SYMLINK_NOFOLLOW refuses a symbolic link instead of changing what it points to.
    if (::fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    fd = ::openat(parent, name, kDirectoryFlags);
  }
  if (fd < 0) return -1;
  struct stat status;
  // Another file system mounted here is not ours to empty.
  if (::fstat(fd, &status) != 0 || status.st_dev != device) {
    ::close(fd);
    return -1;
  }
  if ((status.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (status.st_mode & 07777) | S_IRWXU);
  return fd;
}

// The names in the directory `fd` (without "." and ".."); the descriptor stays open.
std::vector<std::string> entry_names(int fd) {
  std::vector<std::string> names;
  const int listing = ::dup(fd);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// One directory being emptied: its descriptor, its entries, the next one to remove.
struct Level {
  int fd;
  std::vector<std::string> names;
  std::size_t next = 0;
};

// Empties the directory `root_fd` depth first, with the pending levels on the heap, not
// on the stack: case threads may have small stacks, and a tool can nest deeply.
void remove_contents(int root_fd, dev_t device) {
  std::vector<Level> levels;
  levels.push_back({root_fd, entry_names(root_fd)});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.names.size()) {
      const int done = level.fd;
      levels.pop_back();
      if (done != root_fd) ::close(done);
      if (!levels.empty()) {
        Level& parent = levels.back();
        ::unlinkat(parent.fd, parent.names[parent.next++].c_str(), AT_REMOVEDIR);
      }
      continue;
    }
    const char* name = level.names[level.next].c_str();
    // Files and symbolic links go at once; a link is removed, never followed.
    if (::unlinkat(level.fd, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) {
      ++level.next;
      continue;
    }
    const int child = open_directory_to_empty(level.fd, name, device);
    if (child < 0) {
      ++level.next;
      continue;
    }
    levels.push_back({child, entry_names(child)});
  }
}

}  // namespace

void remove_tree(const std::filesystem::path& root) noexcept {
  try {
    struct stat status;
    if (::lstat(root.c_str(), &status) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
      ::unlink(root.c_str());
      return;
    }
    const int fd = open_directory_to_empty(AT_FDCWD, root.c_str(), status.st_dev);
    if (fd < 0) return;
    remove_contents(fd, status.st_dev);
    ::close(fd);
    ::rmdir(root.c_str());
  } catch (...) {
    // Out of memory while listing names: the rest of the tree stays, as with any error.
  }
}

}  // namespace platform
