// The many-to-one queue over which case threads send their results.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "harness/cases/case.hpp"

namespace suite {

class ResultQueue {
 public:
  void send(CompletedCase done);
  // Blocks until a result arrives.
  CompletedCase receive();
  // Blocks until a result arrives or the deadline passes.
  std::optional<CompletedCase> receive_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<CompletedCase> results_;
};

}  // namespace suite
