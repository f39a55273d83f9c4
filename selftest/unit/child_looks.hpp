// Looks at a child process for the process tests of every platform: a look that fails
// fails the test, and the test goes on with a value that cannot pass for a real one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace child_looks {

// The exit code once the child has ended; a wait that fails fails the test.
inline std::int32_t exit_code(platform::Child& child) {
  const platform::Result<platform::ExitStatus> status = child.wait();
  EXPECT_TRUE(status) << (status ? std::string() : status.error().message());
  return status ? status.value().code : -999;
}

// Whether a look finds the child still running; a look that fails fails the test.
inline bool still_running(platform::Child& child) {
  const platform::Result<std::optional<platform::ExitStatus>> look = child.try_wait();
  EXPECT_TRUE(look) << (look ? std::string() : look.error().message());
  return look && !look.value();
}

}  // namespace child_looks
