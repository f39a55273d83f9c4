// The suite's thread facility: threads that inherit their starter's capture target.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/thread.hpp"

namespace suite {

// How spawn_thread starts a thread; callers name each member, so that a call says whether
// the thread is named and how much stack it gets.
struct ThreadSettings {
  // The name failure reports and debuggers show; a thread without one is "<unnamed>".
  std::optional<std::string> name;
  // Bytes of stack; platform::kSystemStackSize for the system's default.
  std::size_t stack_size = platform::kSystemStackSize;
};

// Starts `body` on a new thread, or gives the system's error. When capture is on, the new
// thread takes its starter's capture target before any of its own code runs.
platform::Result<platform::Thread> spawn_thread(std::function<void()> body,
                                                ThreadSettings settings);

}  // namespace suite
