// The sandbox home: a fresh directory standing in for the user's home during one scenario.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "driver/checked.hpp"

namespace driver {

class SandboxHome {
 public:
  explicit SandboxHome(std::filesystem::path path)
      : path_(std::move(path)), uncaught_at_start_(std::uncaught_exceptions()) {}
  SandboxHome(SandboxHome&& other) noexcept
      : path_(std::move(other.path_)), uncaught_at_start_(other.uncaught_at_start_) {
    other.path_.clear();
  }
  SandboxHome& operator=(SandboxHome&&) = delete;
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  // Removes the directory with everything in it; errors are ignored. When its case fails
  // (leaves by an exception) and failed homes are kept, the processes that name it are
  // ended and it stays, for the end of the run to name (suite::keep_directory).
  ~SandboxHome();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int uncaught_at_start_;
};

// A fresh, empty, owner-only directory under the temporary-files directory, owned until
// removed (so the process's exit paths remove it if its case cannot). The scenarios fill
// it with the files of the tool's host.
Checked<SandboxHome> new_home();

// The settings text the tool's host would leave: both entries point at the tool under
// test, its path written with forward slashes and escaped as a JSON string.
std::string settings_text(std::string_view tool_path);

// The info.json of a live perch `id` of this process, listening since a fixed time.
std::string perch_info(std::string_view id);

// Creates a directory with its parents; writes a file, creating or truncating it.
Checked<void> make_directory_tree(const std::filesystem::path& path);
Checked<void> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace driver
