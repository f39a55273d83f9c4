// The sandbox home: a fresh directory standing in for the user's home during one scenario.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "driver/checked.hpp"

namespace driver {

class SandboxHome {
 public:
  explicit SandboxHome(std::filesystem::path path) : path_(std::move(path)) {}
  SandboxHome(SandboxHome&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  SandboxHome& operator=(SandboxHome&&) = delete;
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  // Hands the directory to the end of its case (suite::at_case_end), which removes it with
  // everything in it (errors are ignored); when the runner ends the case as failed and
  // the run keeps failed cases' directories, the processes that name it are ended instead
  // and it stays, for the end of the run to name (suite::keep_directory).
  ~SandboxHome();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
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
