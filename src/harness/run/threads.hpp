// The suite's thread facility: threads that inherit their starter's capture target.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/thread.hpp"

namespace suite {

// Starts `body` on a new thread. When capture is on, the new thread takes its starter's
// capture target before any of its own code runs. A thread without a name is shown as
// "<unnamed>" in failure reports.
platform::Thread spawn_thread(std::function<void()> body, std::optional<std::string> name,
                              std::size_t stack_size, std::error_code& error);

}  // namespace suite
