// Helpers of the POSIX system tests: private directories, the bytes of a file, bind mounts
// and a count of the process's open descriptors.
#pragma once

#include <sys/mount.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/dirs.hpp"

namespace posix_test {

// A new directory under the temporary directory that only this user can enter, its name
// starting with `prefix`; throws when it cannot be made.
inline std::filesystem::path private_directory(std::string_view prefix) {
  platform::Result<std::filesystem::path> made =
      platform::make_private_directory(platform::temp_directory(), prefix);
  if (!made) throw std::system_error(made.error());
  return std::move(made).value();
}

// The whole content of a file; empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Mounts `source` over `mount_point` (a bind mount); false when mounting is not permitted
// here.
inline bool bind_mount(const std::filesystem::path& source,
                       const std::filesystem::path& mount_point) {
  return ::mount(source.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// How many descriptors this process has open.
inline std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

}  // namespace posix_test
