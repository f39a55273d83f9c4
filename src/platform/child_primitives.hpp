// What Child needs from each operating system, beneath the rules that process.cpp keeps
// once for all of them. Internal to the platform layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/process.hpp"
#include "platform/result.hpp"

namespace platform::detail {

// A child just started, and the suite's ends of its three pipes (`in` empty when the
// child inherited the suite's standard input).
struct StartedChild {
  OwnedChildState state;
  Pipe in, out, err;
};

// Starts the program in a group of its own with its three standard streams on new pipes
// (stdin possibly inherited) and enters the group in the registry.
Result<StartedChild> start_child(const SpawnRequest& request);

std::uint32_t process_id(const ChildState& state);

// Whether a look at something in progress returns at once or waits for its end.
enum class Wait { look, block };

// The exit status once the process has ended, nothing while it runs; with Wait::block it
// waits for the end. The process stays known to the system (its id is not reused) until
// its state is deleted, so its group can still be ended safely.
Result<std::optional<ExitStatus>> look_for_exit(ChildState& state, Wait wait);

// Ends the process and its group at once; a group that has ended already is no error.
Result<void> end_group(ChildState& state);

// The identity of a group as the registry keeps it: never 0, always even.
std::intptr_t registry_key(const ChildState& state);
// Ends the group known by `key`, using only calls that are safe in a signal handler.
void end_group_by_key(std::intptr_t key) noexcept;

// The registry of the live groups of this process (process.cpp). Registering fails only
// when the registry is full (std::errc::resource_unavailable_try_again).
Result<void> register_group(std::intptr_t key) noexcept;
void unregister_group(std::intptr_t key) noexcept;
bool is_registered(std::intptr_t key) noexcept;

// The text read from one output pipe: the first `keep_at_most` bytes are kept, the rest
// only counted, so that a flood costs no more memory than the bound.
class BoundedText {
 public:
  BoundedText(std::string& text, std::size_t keep_at_most, std::uint64_t& left_out)
      : text_(text), keep_at_most_(keep_at_most), left_out_(left_out) {}
  void append(const char* bytes, std::size_t count);
  bool overflowed() const { return left_out_ > 0; }

 private:
  std::string& text_;
  std::size_t keep_at_most_;
  std::uint64_t& left_out_;
};

// The pipes of one Child::communicate and what has moved through them so far.
struct Exchange {
  Pipe& in;
  std::string_view pending;  // input not yet written
  Pipe& out;
  Pipe& err;
  BoundedText out_text;
  BoundedText err_text;
};

// Moves bytes between the suite and the child's pipes. Each step waits until a pipe has
// moved bytes or ended, the process has ended (when `watch_exit`), or `until` passes,
// and then takes what is ready: written input leaves `pending`, output read is appended,
// a pipe that ended or failed is closed, input that cannot be written is dropped.
class ExchangeWaiter {
 public:
  ExchangeWaiter(Exchange& exchange, ChildState& state);
  ExchangeWaiter(const ExchangeWaiter&) = delete;
  ExchangeWaiter& operator=(const ExchangeWaiter&) = delete;
  // Stops what is still in flight, keeping the bytes it moved.
  ~ExchangeWaiter();

  void step(bool watch_exit, std::chrono::steady_clock::time_point until);

 private:
  struct Transfers;  // per operating system
  std::unique_ptr<Transfers> transfers_;
};

}  // namespace platform::detail
