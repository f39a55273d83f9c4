/*
 * Opens files for writing and checks paths, turning a failed system call into an error code made
 * from errno. Both checks first get the kind of file from file_kind() and only then ask access()
 * about permission, so a wrong kind is reported ahead of a missing right.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.hpp"

namespace platform {

Result<OpenFile> open_for_writing(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    // close() may overwrite errno, so the error of fdopen() is kept first.
    const int error = errno;
    ::close(fd);
    return std::error_code(error, std::generic_category());
  }
  return OpenFile(file);
}

namespace {

// The kind of file at `path` as stat finds it, following links.
Result<mode_t> file_kind(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::error_code(errno, std::generic_category());
  return static_cast<mode_t>(info.st_mode & S_IFMT);
}

}  // namespace

Result<void> check_runnable_file(const std::filesystem::path& path) {
  const Result<mode_t> kind = file_kind(path);
  if (!kind) return kind.error();
  // On a directory the execute bit means search, so access() with X_OK could accept one.
  if (kind.value() == S_IFDIR) return std::make_error_code(std::errc::is_a_directory);
  if (::access(path.c_str(), X_OK) != 0) return std::error_code(errno, std::generic_category());
  return {};
}

Result<void> check_writable_directory(const std::filesystem::path& path) {
  const Result<mode_t> kind = file_kind(path);
  if (!kind) return kind.error();
  if (kind.value() != S_IFDIR) return std::make_error_code(std::errc::not_a_directory);
  // Making an entry in a directory takes search permission as well as write permission.
  if (::access(path.c_str(), W_OK | X_OK) != 0)
    return std::error_code(errno, std::generic_category());
  return {};
}

}  // namespace platform
