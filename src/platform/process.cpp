// The rules of a child's life that hold on every operating system: ownership, waiting,
// the deadline and drain of communicate, and the registry of live groups. The
// per-system primitives beneath them are in posix/ and win32/process.cpp.
#include "platform/process.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/child_primitives.hpp"

namespace platform {
namespace detail {
namespace {

// One slot per live group: its key, or 0 when free. Lock-free, so end_all_children()
// may run in a signal handler, even one that interrupted a registration. A key being
// ended carries the busy bit, and its owner waits for that to pass before it reuses it.
constexpr std::size_t kRegistrySlots = 1024;
constexpr std::intptr_t kBusy = 1;
std::array<std::atomic<std::intptr_t>, kRegistrySlots> registry{};

}  // namespace

Result<void> register_group(std::intptr_t key) noexcept {
  for (std::atomic<std::intptr_t>& slot : registry) {
    std::intptr_t free = 0;
    if (slot.compare_exchange_strong(free, key)) return {};
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

void unregister_group(std::intptr_t key) noexcept {
  for (std::atomic<std::intptr_t>& slot : registry) {
    if ((slot.load() & ~kBusy) != key) continue;
    std::intptr_t expected = key;
    while (!slot.compare_exchange_weak(expected, 0)) {
      expected = key;
      std::this_thread::yield();  // end_all_children() is ending this group right now
    }
    return;
  }
}

bool is_registered(std::intptr_t key) noexcept {
  return std::any_of(registry.begin(), registry.end(),
                     [key](const auto& slot) { return (slot.load() & ~kBusy) == key; });
}

}  // namespace detail

void end_all_children() noexcept {
  for (std::atomic<std::intptr_t>& slot : detail::registry) {
    std::intptr_t key = slot.load();
    if (key == 0 || (key & detail::kBusy) != 0) continue;
    if (!slot.compare_exchange_strong(key, key | detail::kBusy)) continue;
    detail::end_group_by_key(key);
    slot.store(key);
  }
}

Child::Child(detail::OwnedChildState state, Pipe in, Pipe out, Pipe err)
    : state_(std::move(state)),
      stdin_(std::move(in)),
      stdout_(std::move(out)),
      stderr_(std::move(err)) {}
Child::Child(Child&& other) noexcept = default;
Child& Child::operator=(Child&& other) noexcept = default;
Child::~Child() = default;

Result<Child> Child::spawn(const SpawnRequest& request) {
  Result<detail::StartedChild> started = detail::start_child(request);
  if (!started) return started.error();
  detail::StartedChild& child = started.value();
  return Child(std::move(child.state), std::move(child.in), std::move(child.out),
               std::move(child.err));
}

detail::ChildState& Child::state() const {
  if (!state_) {
    // A caller's error no run can recover from; a null dereference would hide where it is.
    std::fputs("platform::Child: used after it was moved from\n", stderr);
    std::abort();
  }
  return *state_;
}

std::uint32_t Child::id() const {
  return detail::process_id(state());
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  return detail::look_for_exit(state(), detail::Wait::look);
}

Result<ExitStatus> Child::wait() {
  Result<std::optional<ExitStatus>> status = detail::look_for_exit(state(), detail::Wait::block);
  if (!status) return status.error();
  // A blocking look returns only once the process has ended.
  return status.value().value_or(ExitStatus{-1});
}

Result<void> Child::kill() {
  return detail::end_group(state());
}

void detail::BoundedText::append(const char* bytes, std::size_t count) {
  const std::size_t kept = std::min(count, keep_at_most_ - std::min(keep_at_most_, text_.size()));
  if (text_.size() + kept > text_.capacity()) {
    // Growing by doubling, but never past the bound: a flood's text costs the bound at most.
    text_.reserve(std::min(keep_at_most_, std::max(text_.size() + kept, 2 * text_.capacity())));
  }
  text_.append(bytes, kept);
  left_out_ += count - kept;
}

Child::Output Child::communicate(std::optional<std::string_view> input,
                                 std::chrono::steady_clock::time_point deadline,
                                 std::chrono::milliseconds drain_after_exit,
                                 std::size_t keep_at_most) {
  using Clock = std::chrono::steady_clock;
  detail::ChildState& child = state();
  Output result;
  if (!input) stdin_.close();
  detail::Exchange exchange{stdin_,
                            input.value_or(std::string_view{}),
                            stdout_,
                            stderr_,
                            {result.out, keep_at_most, result.out_left_out},
                            {result.err, keep_at_most, result.err_left_out}};
  std::optional<Clock::time_point> stop_reading_at;
  bool ended_for_flooding = false;
  {
    detail::ExchangeWaiter waiter(exchange, child);
    for (;;) {
      if (!ended_for_flooding &&
          (exchange.out_text.overflowed() || exchange.err_text.overflowed())) {
        // A flood has no end of its own; what it still writes is drained and counted.
        ended_for_flooding = true;
        (void)detail::end_group(child);
      }
      if (!stop_reading_at) {
        const Result<std::optional<ExitStatus>> look =
            detail::look_for_exit(child, detail::Wait::look);
        if (!look) {
          result.wait_error = look.error();
          break;
        }
        if (look.value()) stop_reading_at = Clock::now() + drain_after_exit;
      }
      if (stdin_.is_open() && exchange.pending.empty()) stdin_.close();
      // Done once the process has ended and its output with it.
      if (stop_reading_at && !stdout_.is_open() && !stderr_.is_open()) break;

      const Clock::time_point limit =
          stop_reading_at ? std::min(deadline, *stop_reading_at) : deadline;
      if (Clock::now() >= limit) {
        result.timed_out = !stop_reading_at;
        break;
      }
      waiter.step(!stop_reading_at, limit);
    }
  }
  stdin_.close();
  return result;
}

}  // namespace platform
