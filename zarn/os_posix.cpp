// POSIX systems: everything but the directory watch (os_watch_inotify.cpp where the system has
// inotify, os_watch_scan.cpp elsewhere).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "zarn/os.hpp"

namespace zarn::os {

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> home_directory() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (auto value = get_env(name)) return std::filesystem::path(*value);
  }
  return std::nullopt;
}

void prepare_standard_streams() {
  // Opened the wrong way round: standard input write-only, the outputs read-only. Opening
  // takes the lowest free descriptor, which is the closed one.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

void report_failed_writes_as_errors() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

const char* null_device() {
  return "/dev/null";
}

std::uint64_t current_process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

std::uint64_t parent_process_id() {
  return static_cast<std::uint64_t>(::getppid());
}

bool process_alive(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return false;
  // EPERM: the process exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // ENOTDIR: a part of the path is no directory, so nothing has this name.
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::missing;
    throw std::filesystem::filesystem_error("cannot look at", path,
                                            std::error_code(errno, std::generic_category()));
  }
  if (S_ISDIR(status.st_mode)) return EntryKind::directory;
  return S_ISREG(status.st_mode) ? EntryKind::regular : EntryKind::other;
}

namespace {

// Reads the open file `fd` from its start as read_regular_file reads a file.
FileRead read_open_file(int fd, std::size_t limit, std::size_t head) {
  FileRead result;
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return {FileRead::Outcome::failed, {}, {errno, std::generic_category()}};
  if (!S_ISREG(status.st_mode)) return {FileRead::Outcome::not_regular, {}, {}};
  if (static_cast<std::uintmax_t>(status.st_size) > limit)
    return {FileRead::Outcome::too_large, {}, {}};
  result.outcome = FileRead::Outcome::read;
  // Its size at most, which the limit bounds: the content is never moved as it grows.
  result.content.reserve(std::min(static_cast<std::size_t>(status.st_size), head));
  char block[65536];
  while (result.content.size() < head) {
    const ssize_t got = ::pread(fd, block, std::min(sizeof block, head - result.content.size()),
                                static_cast<off_t>(result.content.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {FileRead::Outcome::failed, {}, {errno, std::generic_category()}};
    if (got == 0) break;
    result.content.append(block, static_cast<std::size_t>(got));
    if (result.content.size() > limit) return {FileRead::Outcome::too_large, {}, {}};  // it grew
  }
  return result;
}

// Reads the regular file `file`, taken relative to the directory `at` (AT_FDCWD: as it is).
FileRead read_regular_file_at(int at, const char* file, std::size_t limit, std::size_t head) {
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
  const int fd = ::openat(at, file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int cause = errno;
    // ELOOP: the name is a link. ENXIO: a socket, or a device without its driver.
    return {cause == ENOENT                     ? FileRead::Outcome::missing
            : cause == ELOOP || cause == ENXIO  ? FileRead::Outcome::not_regular
            : cause == EACCES || cause == EPERM ? FileRead::Outcome::forbidden
                                                : FileRead::Outcome::failed,
            {},
            {cause, std::generic_category()}};
  }
  FileRead result = read_open_file(fd, limit, head);
  ::close(fd);
  return result;
}

// Opens the directory `name` relative to `at` for listing, never through a link, and checks
// that what was opened is a directory; -1 (and errno) when it is not.
int open_directory_at(int at, const char* name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  struct stat status {};
  if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode))) {
    ::close(fd);
    errno = ENOTDIR;
    return -1;
  }
  return fd;
}

// A held directory is a directory stream, so that listing it takes no second descriptor: a
// command left with one descriptor can still count a perch's messages.
DIR* stream_of(void* handle) {
  return static_cast<DIR*>(handle);
}

// The directory `name` relative to `at` as a held directory's stream, or null and why.
DIR* open_stream_at(int at, const char* name, std::error_code& error) {
  error.clear();
  const int fd = open_directory_at(at, name);
  DIR* stream = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (stream != nullptr) return stream;
  // ELOOP: a link has its name.
  error = std::error_code(errno == ELOOP ? ENOTDIR : errno, std::generic_category());
  if (fd >= 0) ::close(fd);
  return nullptr;
}

// The mount a directory open as `fd` belongs to, where the system tells (Linux): a bind
// mount of the same file system has a device of its own no more than its directories do.
std::optional<std::uint64_t> mount_id_of(int fd) {
#ifdef STATX_MNT_ID
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) == 0 && (info.stx_mask & STATX_MNT_ID))
    return info.stx_mnt_id;
#else
  (void)fd;
#endif
  return std::nullopt;
}

// Removes the entry `name` of the directory open as `at`, which lies on the device `device`
// and the mount `mount`, as Directory::remove_tree does. One descriptor per level.
bool remove_tree_at(int at, const char* name, dev_t device, std::optional<std::uint64_t> mount) {
  struct stat status {};
  if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(status.st_mode)) return ::unlinkat(at, name, 0) == 0 || errno == ENOENT;
  if (status.st_dev != device) return false;  // another file system is mounted here
  const int fd = open_directory_at(at, name);
  struct stat opened {};
  // The very directory that was looked at, not one swapped in since.
  const bool same = fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == status.st_dev &&
                    opened.st_ino == status.st_ino && mount_id_of(fd) == mount;
  DIR* stream = same ? ::fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  for (const std::string& entry_name : names)
    remove_tree_at(::dirfd(stream), entry_name.c_str(), device, mount);
  ::closedir(stream);
  return ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& file, std::size_t limit, std::size_t head) {
  return read_regular_file_at(AT_FDCWD, file.c_str(), limit, head);
}

std::optional<Directory> Directory::open(const std::filesystem::path& path,
                                         std::error_code& error) {
  DIR* stream = open_stream_at(AT_FDCWD, path.c_str(), error);
  if (stream == nullptr) return std::nullopt;
  return Directory(stream, path);
}

std::optional<Directory> Directory::open_child(const std::filesystem::path& name,
                                               std::error_code& error) const {
  DIR* stream = open_stream_at(::dirfd(stream_of(handle_)), name.c_str(), error);
  if (stream == nullptr) return std::nullopt;
  return Directory(stream, path_ / name);
}

Directory::Directory(Directory&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = nullptr;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::closedir(stream_of(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
  }
  return *this;
}

Directory::~Directory() {
  if (handle_ != nullptr) ::closedir(stream_of(handle_));
}

std::vector<std::filesystem::path> Directory::names() const {
  DIR* stream = stream_of(handle_);
  ::rewinddir(stream);
  std::vector<std::filesystem::path> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) {
    throw std::filesystem::filesystem_error("cannot list directory", path_,
                                            std::error_code(errno, std::generic_category()));
  }
  return names;
}

std::size_t Directory::count_names(bool (*counted)(std::string_view name)) const {
  DIR* stream = stream_of(handle_);
  ::rewinddir(stream);
  std::size_t count = 0;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    if (counted(entry->d_name)) ++count;
  }
  if (errno != 0) {
    throw std::filesystem::filesystem_error("cannot list directory", path_,
                                            std::error_code(errno, std::generic_category()));
  }
  return count;
}

std::error_code Directory::write_access() const {
  // Judged with the effective ids, as the system judges a rename or a removal.
  if (::faccessat(::dirfd(stream_of(handle_)), ".", W_OK | X_OK, AT_EACCESS) == 0) return {};
  return {errno, std::generic_category()};
}

bool Directory::remove(const std::filesystem::path& name, std::error_code& error) const {
  const int at = ::dirfd(stream_of(handle_));
  error.clear();
  if (::unlinkat(at, name.c_str(), 0) == 0 ||
      (errno == EISDIR && ::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0))
    return true;
  error = std::error_code(errno, std::generic_category());
  return false;
}

bool Directory::remove_tree(const std::filesystem::path& name) const {
  const int at = ::dirfd(stream_of(handle_));
  struct stat status {};
  if (::fstat(at, &status) != 0) return false;
  return remove_tree_at(at, name.c_str(), status.st_dev, mount_id_of(at));
}

bool Directory::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error) const {
  const int at = ::dirfd(stream_of(handle_));
  error.clear();
  if (::renameat(at, from.c_str(), at, to.c_str()) == 0) return true;
  error = std::error_code(errno, std::generic_category());
  return false;
}

bool Directory::move_into(const std::filesystem::path& from, const Directory& into,
                          const std::filesystem::path& to, std::error_code& error) const {
  error.clear();
  if (::renameat(::dirfd(stream_of(handle_)), from.c_str(), ::dirfd(stream_of(into.handle_)),
                 to.c_str()) == 0)
    return true;
  error = std::error_code(errno, std::generic_category());
  return false;
}

FileRead Directory::read_regular(const std::filesystem::path& name, std::size_t limit,
                                 std::size_t head) const {
  return read_regular_file_at(::dirfd(stream_of(handle_)), name.c_str(), limit, head);
}

void Directory::make_empty_file(const std::filesystem::path& name) const {
  const int at = ::dirfd(stream_of(handle_));
  struct stat status {};
  if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(status.st_mode)) return;
    if (!S_ISDIR(status.st_mode)) ::unlinkat(at, name.c_str(), 0);
  }
  // O_EXCL with O_NOFOLLOW: a link planted meanwhile makes this fail, never is followed.
  const int fd =
      ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  const int cause = errno;
  // Another writer made the same record first.
  if (cause == EEXIST && ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode))
    return;
  throw std::filesystem::filesystem_error("cannot write file", path_ / name,
                                          std::error_code(cause, std::generic_category()));
}

EntryKind Directory::entry_kind(const std::filesystem::path& name) const {
  struct stat status {};
  if (::fstatat(::dirfd(stream_of(handle_)), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::missing;
    throw std::filesystem::filesystem_error("cannot look at", path_ / name,
                                            std::error_code(errno, std::generic_category()));
  }
  if (S_ISDIR(status.st_mode)) return EntryKind::directory;
  return S_ISREG(status.st_mode) ? EntryKind::regular : EntryKind::other;
}

bool Directory::make_directory(const std::filesystem::path& name, std::error_code& error) const {
  error.clear();
  if (::mkdirat(::dirfd(stream_of(handle_)), name.c_str(), 0777) == 0) return true;
  error = std::error_code(errno, std::generic_category());
  return false;
}

FileLock Directory::create_locked(const std::filesystem::path& name) const {
  return FileLock::create_at(::dirfd(stream_of(handle_)), name);
}

FileLock Directory::lock_existing(const std::filesystem::path& name) const {
  return FileLock::try_existing_at(::dirfd(stream_of(handle_)), name);
}

bool Directory::guarded(const FileLock& lock, const std::filesystem::path& name) const {
  return lock.guards_at(::dirfd(stream_of(handle_)), name);
}

FileLock FileLock::create(const std::filesystem::path& file) {
  return create_at(AT_FDCWD, file);
}

FileLock FileLock::create_at(int at, const std::filesystem::path& file) {
  const int fd =
      ::openat(at, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return FileLock(-1, State::failed, {errno, std::generic_category()});
  FileLock lock(fd, State::held, {});
  // Fails only when a cleaner found the new file first: it removes it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    lock.release();
    lock.state_ = State::busy;
    lock.error_ = std::make_error_code(std::errc::resource_unavailable_try_again);
  }
  return lock;
}

FileLock FileLock::try_existing(const std::filesystem::path& file) {
  return try_existing_at(AT_FDCWD, file);
}

FileLock FileLock::try_existing_at(int at, const std::filesystem::path& file) {
  const int fd =
      ::openat(at, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int cause = errno;
    const bool unusable = cause == ELOOP || cause == ENXIO || cause == EACCES || cause == EPERM;
    return FileLock(-1,
                    cause == ENOENT ? State::missing
                    : unusable      ? State::unusable
                                    : State::failed,
                    {cause, std::generic_category()});
  }
  FileLock lock(fd, State::held, {});
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    lock.release();
    lock.state_ = cause == EWOULDBLOCK ? State::busy : State::failed;
    lock.error_ = std::error_code(cause, std::generic_category());
  }
  return lock;
}

FileRead FileLock::read(std::size_t limit, std::size_t head) const {
  return read_open_file(static_cast<int>(handle_), limit, head);
}

bool FileLock::guards(const std::filesystem::path& file) const {
  return guards_at(AT_FDCWD, file);
}

bool FileLock::guards_at(int at, const std::filesystem::path& file) const {
  struct stat held {
  }, named{};
  return handle_ >= 0 && ::fstat(static_cast<int>(handle_), &held) == 0 && held.st_nlink > 0 &&
         ::fstatat(at, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void FileLock::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) throw std::system_error(errno, std::generic_category(), "write");
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void FileLock::release() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing lets the lock go
  handle_ = -1;
}

bool output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace zarn::os
