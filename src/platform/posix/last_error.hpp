// The error of the system call that failed last on this thread.
#pragma once

#include <cerrno>
#include <system_error>

namespace platform::posix {

inline std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace platform::posix
