#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dirs.hpp"
#include "platform/environment.hpp"
#include "unique_fd.hpp"

namespace platform {

std::filesystem::path temp_directory() {
  // TMPDIR as given: a directory that is missing or not writable must show as an error
  // where it is used, not be replaced silently by another one.
  // A relative one is taken from the working directory now, so every path made under it
  // is absolute, as a tool's HOME must be; and it is taken as the system sees it (no link,
  // no `.`, `..` or `//`), which is how /proc shows a process's working directory, so
  // that a home and what lies in it compare by their text.
  if (auto dir = get_env("TMPDIR"); dir && !dir->empty()) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(*dir, error);
    if (!error) return canonical;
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

Result<std::filesystem::path> make_private_directory(const std::filesystem::path& parent,
                                                     std::string_view prefix) {
  // mkdtemp picks the name and creates the directory in one step, mode 0700.
  std::string pattern = (parent / std::string(prefix)).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::error_code(errno, std::system_category());
  return std::filesystem::path(pattern);
}

Result<void> make_private_directory_at(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0) return std::error_code(errno, std::system_category());
  return {};
}

namespace {

using posix::UniqueFd;

// Everything below works through directory descriptors opened without following links,
// relative to the directory above: an entry renamed or swapped for a symbolic link while
// the tree is removed can only make that entry fail, never redirect a change outside it.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Reasons of the removal's own making, beside the system's errors.
enum class Refusal { mount_point = 1, moved };

class RefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "removal"; }
  std::string message(int refusal) const override {
    return refusal == static_cast<int>(Refusal::mount_point)
               ? "a mount point (another file system or a bind mount), never entered"
               : "a directory moved elsewhere while it was removed";
  }
};

std::error_code refused(Refusal refusal) {
  static const RefusalCategory kCategory;
  return {static_cast<int>(refusal), kCategory};
}

std::error_code errno_code() {
  return {errno, std::system_category()};
}

// What identifies a directory and the mount it belongs to.
struct DirectoryFacts {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  std::uint64_t mount = 0;  // the mount's id where the system tells, else 0
  bool mount_root = false;  // the root of a mount, where the system tells
  bool operator==(const DirectoryFacts& other) const {
    return device == other.device && inode == other.inode && mount == other.mount;
  }
};

bool facts_of(int fd, DirectoryFacts& facts) {
#ifdef __linux__
  // The mount id tells a bind mount of the same file system apart, which the device
  // number does not.
  struct statx status {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &status) != 0)
    return false;
  facts.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  facts.inode = status.stx_ino;
  facts.mode = status.stx_mode;
  facts.mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
  facts.mount_root = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                     (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  facts.device = status.st_dev;
  facts.inode = status.st_ino;
  facts.mode = status.st_mode;
#endif
  return true;
}

// Opens the directory `name` under `parent` (a descriptor, or AT_FDCWD for a path) when
// it is a real directory on the tree's mount (`tree`; none for the root itself), with its
// owner's rights restored so that its entries can be listed and removed. An empty
// descriptor with `why` set when it is not, or cannot be opened.
UniqueFd open_directory_to_empty(int parent, const char* name, const DirectoryFacts* tree,
                                 DirectoryFacts& facts, std::error_code& why) {
  UniqueFd fd(::openat(parent, name, kDirectoryFlags));
  if (!fd && errno == EACCES) {
    // A directory the tool made unreadable: its rights come back first. fchmodat with
    // AT_SYMLINK_NOFOLLOW refuses a symbolic link instead of changing what it points to.
    if (::fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
      fd.reset(::openat(parent, name, kDirectoryFlags));
  }
  if (!fd || !facts_of(fd.get(), facts)) {
    why = errno_code();
    return UniqueFd();
  }
  if (facts.mount_root ||
      (tree != nullptr && (facts.device != tree->device || facts.mount != tree->mount))) {
    why = refused(Refusal::mount_point);
    return UniqueFd();
  }
  if ((facts.mode & S_IRWXU) != S_IRWXU) ::fchmod(fd.get(), (facts.mode & 07777) | S_IRWXU);
  return fd;
}

// The names in the directory `fd` (without "." and ".."); the descriptor stays open.
std::vector<std::string> entry_names(int fd, std::error_code& why) {
  std::vector<std::string> names;
  const int listing = ::dup(fd);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (dir == nullptr) {
    why = errno_code();
    if (listing >= 0) ::close(listing);
    return names;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) why = errno_code();
  ::closedir(dir);
  return names;
}

// One directory being emptied: who it is, its entries, the next one to remove.
struct Level {
  DirectoryFacts facts;
  std::vector<std::string> names;
  std::size_t next = 0;
};

// Empties a directory tree depth first with one directory open at a time, whatever the
// depth: the pending levels live on the heap with their names, and the way back up goes
// through "..", checked to be the very directory that was left (device, inode, mount).
class TreeRemoval {
 public:
  explicit TreeRemoval(const std::filesystem::path& root) : root_(root) {}

  // Empties the root, opened as `fd`; what stayed first, if anything did.
  std::optional<Leftover> empty(UniqueFd fd, const DirectoryFacts& facts) {
    current_ = std::move(fd);
    tree_ = facts;
    levels_.push_back({facts, {}});
    levels_.back().names = listed(current_.get(), "");
    for (;;) {
      Level& level = levels_.back();
      if (level.next < level.names.size()) {
        remove_entry(level.names[level.next]);
      } else if (levels_.size() == 1 || !climb()) {
        break;
      }
    }
    return first_;
  }

 private:
  // The first failure is kept; the walk goes on with the next entry, so that as much
  // goes as can. `name` is an entry of the current level, or empty for the level itself.
  void note(std::string_view name, std::error_code why) {
    if (first_ || why == std::errc::no_such_file_or_directory) return;  // gone meanwhile
    std::filesystem::path path = root_;
    for (std::size_t i = 0; i + 1 < levels_.size(); ++i)
      path /= levels_[i].names[levels_[i].next];
    if (!name.empty()) path /= std::string(name);
    first_ = Leftover{path, why};
  }

  std::vector<std::string> listed(int fd, std::string_view name) {
    std::error_code why;
    std::vector<std::string> names = entry_names(fd, why);
    if (why) note(name, why);
    return names;
  }

  void remove_entry(const std::string& name) {
    Level& level = levels_.back();
    // Files and symbolic links go at once; a link is removed, never followed.
    if (::unlinkat(current_.get(), name.c_str(), 0) == 0 || errno == ENOENT) {
      ++level.next;
      return;
    }
    const std::error_code unlink_error = errno_code();
    if (unlink_error != std::errc::is_a_directory &&
        unlink_error != std::errc::operation_not_permitted) {
      note(name, unlink_error);
      ++level.next;
      return;
    }
    DirectoryFacts facts;
    std::error_code why;
    UniqueFd child = open_directory_to_empty(current_.get(), name.c_str(), &tree_, facts, why);
    if (!child) {
      // Not a directory after all: a file that may not be removed (immutable, say).
      note(name, why == std::errc::not_a_directory ? unlink_error : why);
      ++level.next;
      return;
    }
    current_ = std::move(child);
    levels_.push_back({facts, {}});
    levels_.back().names = listed(current_.get(), "");
  }

  // Back to the level above, whose current entry, now empty, is removed. False when the
  // level above cannot be reached as the same directory: the walk stops there.
  bool climb() {
    const DirectoryFacts& above = levels_[levels_.size() - 2].facts;
    UniqueFd parent(::openat(current_.get(), "..", kDirectoryFlags));
    DirectoryFacts facts;
    if (!parent || !facts_of(parent.get(), facts)) {
      note("", errno_code());
      return false;
    }
    if (!(facts == above)) {
      note("", refused(Refusal::moved));
      return false;
    }
    current_ = std::move(parent);
    levels_.pop_back();
    Level& level = levels_.back();
    if (::unlinkat(current_.get(), level.names[level.next].c_str(), AT_REMOVEDIR) != 0)
      note(level.names[level.next], errno_code());
    ++level.next;
    return true;
  }

  const std::filesystem::path& root_;
  UniqueFd current_;
  DirectoryFacts tree_;
  std::vector<Level> levels_;
  std::optional<Leftover> first_;  // the first thing that stayed
};

}  // namespace
std::optional<Leftover> remove_tree(const std::filesystem::path& root) noexcept {
  try {
    struct stat status {};
    if (::lstat(root.c_str(), &status) != 0)
      return errno == ENOENT ? std::nullopt : std::optional(Leftover{root, errno_code()});
    if (!S_ISDIR(status.st_mode)) {
      if (::unlink(root.c_str()) == 0 || errno == ENOENT) return std::nullopt;
      return Leftover{root, errno_code()};
    }
    DirectoryFacts facts;
    std::error_code why;
    UniqueFd fd = open_directory_to_empty(AT_FDCWD, root.c_str(), nullptr, facts, why);
    std::optional<Leftover> first =
        fd ? TreeRemoval(root).empty(std::move(fd), facts) : Leftover{root, why};
    if (::rmdir(root.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    if (!first) first = Leftover{root, errno_code()};
    return first;
  } catch (...) {
    // Out of memory while listing names: the rest of the tree stays.
    return Leftover{{}, std::make_error_code(std::errc::not_enough_memory)};
  }
}

HeldDirectory HeldDirectory::hold(const std::filesystem::path& dir) noexcept {
  HeldDirectory held;
#ifdef __linux__
  held.native_ = ::open(dir.c_str(), kDirectoryFlags);
#else
  (void)dir;
#endif
  return held;
}

HeldDirectory::HeldDirectory(HeldDirectory&& other) noexcept : native_(other.native_) {
  other.native_ = -1;
}

HeldDirectory& HeldDirectory::operator=(HeldDirectory&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

HeldDirectory::~HeldDirectory() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

Result<std::optional<std::filesystem::path>> HeldDirectory::moved_to(
    const std::filesystem::path& made_at) const {
  const int fd = static_cast<int>(native_);
  struct stat held {};
  if (fd < 0 || ::fstat(fd, &held) != 0 || held.st_nlink == 0)
    return std::optional<std::filesystem::path>();
  struct stat there {};
  if (::lstat(made_at.c_str(), &there) == 0 && there.st_dev == held.st_dev &&
      there.st_ino == held.st_ino)
    return std::optional<std::filesystem::path>();
  // The system names the directory a descriptor is on wherever it went.
  std::error_code error;
  std::filesystem::path now =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  struct stat found {};
  if (error || ::lstat(now.c_str(), &found) != 0 || found.st_dev != held.st_dev ||
      found.st_ino != held.st_ino)
    return std::make_error_code(std::errc::no_such_file_or_directory);
  return std::optional<std::filesystem::path>(std::move(now));
}

std::optional<Leftover> HeldDirectory::remove_at(const std::filesystem::path& now) const noexcept {
  try {
    DirectoryFacts facts;
    UniqueFd contents(::fcntl(static_cast<int>(native_), F_DUPFD_CLOEXEC, 0));
    if (!contents || !facts_of(contents.get(), facts)) return Leftover{now, errno_code()};
    if (facts.mount_root) return Leftover{now, refused(Refusal::mount_point)};
    if ((facts.mode & S_IRWXU) != S_IRWXU) ::fchmod(contents.get(), (facts.mode & 07777) | S_IRWXU);
    const UniqueFd parent(::openat(contents.get(), "..", kDirectoryFlags));
    std::optional<Leftover> first = TreeRemoval(now).empty(std::move(contents), facts);
    struct stat entry {};
    const std::string name = now.filename().string();
    if (!parent || ::fstatat(parent.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        entry.st_dev != facts.device || entry.st_ino != facts.inode)
      return first ? first : Leftover{now, refused(Refusal::moved)};
    if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
      return std::nullopt;
    return first ? first : Leftover{now, errno_code()};
  } catch (...) {
    return Leftover{{}, std::make_error_code(std::errc::not_enough_memory)};
  }
}

}  // namespace platform
