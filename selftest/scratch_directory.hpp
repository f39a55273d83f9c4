// A fresh private directory under the temporary directory for a test's files, removed with
// its contents when the test is done: nothing a test writes meets another test's files or
// stays behind.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/dirs.hpp"

namespace selftest {

class ScratchDirectory {
 public:
  // Throws std::system_error when the directory cannot be made.
  explicit ScratchDirectory(const std::string& prefix = "scratch-") {
    platform::Result<std::filesystem::path> made =
        platform::make_private_directory(platform::temp_directory(), prefix);
    if (!made) throw std::system_error(made.error());
    path_ = std::move(made).value();
  }
  ~ScratchDirectory() { (void)platform::remove_tree(path_); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace selftest
