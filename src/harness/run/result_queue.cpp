/*
 * Case threads append results under one mutex and wake the receiver, which takes them in the order
 * they arrived. Each send marks its case id, and a fallback is dropped if that mark is already
 * set.
 */
#include "harness/run/result_queue.hpp"

#include <utility>

namespace suite {

ResultQueue::ResultQueue(std::size_t cases) : sent_(cases, false) {
  results_.reserve(cases);
}

void ResultQueue::push(CompletedCase&& done) noexcept {
  if (done.id < sent_.size()) sent_[done.id] = true;
  // Within the room taken at the start, as each case sends one result.
  results_.push_back(std::move(done));
}

void ResultQueue::send(CompletedCase done) {
  {
    std::lock_guard lock(mutex_);
    push(std::move(done));
  }
  arrived_.notify_one();
}

void ResultQueue::send_unless_sent(CompletedCase& fallback) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (fallback.id < sent_.size() && sent_[fallback.id]) return;
    push(std::move(fallback));
  }
  arrived_.notify_one();
}

CompletedCase ResultQueue::pop() {
  // The caller holds the mutex and has checked that a result is waiting. The moved-from entry
  // stays in place, as next_ is an index into the vector.
  return std::move(results_[next_++]);
}

CompletedCase ResultQueue::receive() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return next_ < results_.size(); });
  return pop();
}

std::optional<CompletedCase> ResultQueue::receive_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The condition is checked once more at the deadline, so a result already queued is still
  // returned.
  if (!arrived_.wait_until(lock, deadline, [this] { return next_ < results_.size(); }))
    return std::nullopt;
  return pop();
}

}  // namespace suite
