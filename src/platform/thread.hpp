// Threads with names and stack sizes, and the ids the failure reports show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "platform/result.hpp"

namespace platform {

// The operating system's identifier of the calling thread.
std::uint64_t current_thread_id();
// The identifier of this process.
std::uint32_t current_process_id();
// The number of logical processors, or 0 when the system reports none.
unsigned logical_processors();
// Gives the calling thread a name that debuggers and process listings show (best effort).
void set_current_thread_name(const std::string& name);

// The stack size that asks Thread::start for the operating system's default stack.
inline constexpr std::size_t kSystemStackSize = 0;

// A started thread; join() waits for its end. Destroying an unjoined thread detaches it.
class Thread {
 public:
  Thread();  // no thread (a member to start one into later); defined where State is complete
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Starts `body` on a new thread with the given stack size (kSystemStackSize: the
  // system's default); the system's error when it cannot. A refusal for a temporary
  // resource limit is std::errc::resource_unavailable_try_again.
  static Result<Thread> start(std::size_t stack_size, std::function<void()> body);

  bool joinable() const { return state_ != nullptr; }
  void join();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
