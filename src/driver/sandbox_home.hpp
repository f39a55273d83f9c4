// The sandbox home: a fresh directory standing in for the user's home during one scenario.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace driver {

class SandboxHome {
 public:
  explicit SandboxHome(std::filesystem::path path) : path_(std::move(path)) {}
  SandboxHome(SandboxHome&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  SandboxHome& operator=(SandboxHome&&) = delete;
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  // Removes the directory with everything in it; errors are ignored.
  ~SandboxHome();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A fresh, owner-only directory under the temporary-files directory, owned until removed
// (so the process's exit paths remove it if its case cannot), holding
// .claude/settings.json and .claude/LIVE_AGENT_IDS.json. Fails the calling check at the
// step that went wrong.
SandboxHome make_sandbox_home();

// The settings text the tool's host would leave: both entries point at the tool under
// test, its path written with forward slashes and escaped as a JSON string.
std::string settings_text(std::string_view tool_path);

// Writes the perch directory home/.qmr/zarnery/<id> with an empty inbox, an empty ready
// marker and an info.json naming this process, so the tool sees a live perch.
void write_perch_fixture(const std::filesystem::path& home, std::string_view id);

// Creates a directory with its parents; writes a file, creating or truncating it.
platform::Result<void> make_directories(const std::filesystem::path& path);
platform::Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace driver
