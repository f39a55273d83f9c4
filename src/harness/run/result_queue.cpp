#include "harness/run/result_queue.hpp"

namespace suite {

void ResultQueue::send(CompletedCase done) {
  {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(done));
  }
  arrived_.notify_one();
}

CompletedCase ResultQueue::receive() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return !results_.empty(); });
  CompletedCase done = std::move(results_.front());
  results_.pop_front();
  return done;
}

std::optional<CompletedCase> ResultQueue::receive_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_until(lock, deadline, [this] { return !results_.empty(); }))
    return std::nullopt;
  CompletedCase done = std::move(results_.front());
  results_.pop_front();
  return done;
}

}  // namespace suite
