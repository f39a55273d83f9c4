#include <cerrno>

#include "platform/files.hpp"
#include "wide_text.hpp"

namespace platform {

Result<OpenFile> open_for_writing(std::string_view path) {
  // "N": the handle is not inherited by the processes the suite starts.
  std::FILE* file = ::_wfopen(win32::to_wide(path).c_str(), L"wbN");
  if (file == nullptr) return std::error_code(errno, std::generic_category());
  return OpenFile(file);
}

namespace {

// What is at `path`: nothing when there is nothing, or the error of the look.
Result<std::filesystem::file_type> file_kind(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return std::make_error_code(std::errc::no_such_file_or_directory);
  if (error) return error;
  return status.type();
}

}  // namespace

// Windows files carry no permission to execute: any file that is not a directory may be
// tried.
Result<void> check_runnable_file(const std::filesystem::path& path) {
  const Result<std::filesystem::file_type> kind = file_kind(path);
  if (!kind) return kind.error();
  if (kind.value() == std::filesystem::file_type::directory)
    return std::make_error_code(std::errc::is_a_directory);
  return {};
}

Result<void> check_writable_directory(const std::filesystem::path& path) {
  const Result<std::filesystem::file_type> kind = file_kind(path);
  if (!kind) return kind.error();
  if (kind.value() != std::filesystem::file_type::directory)
    return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace platform
