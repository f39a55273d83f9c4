// The many-to-one queue over which case threads send their results.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "harness/cases/case.hpp"

namespace suite {

// Room for every result is taken when the queue is made, so that sending one never
// allocates: a case that ran out of memory can still send the result it had formed
// before it started.
class ResultQueue {
 public:
  // For the results of cases whose ids lie below `cases`.
  explicit ResultQueue(std::size_t cases);

  void send(CompletedCase done);
  // Sends `fallback` unless a result of its case has been sent already; never allocates.
  void send_unless_sent(CompletedCase& fallback) noexcept;
  // Blocks until a result arrives.
  CompletedCase receive();
  // Blocks until a result arrives or the deadline passes.
  std::optional<CompletedCase> receive_until(std::chrono::steady_clock::time_point deadline);

 private:
  void push(CompletedCase&& done) noexcept;
  CompletedCase pop();

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<CompletedCase> results_;  // sent so far; those before `next_` are received
  std::size_t next_ = 0;
  std::vector<bool> sent_;  // by case id
};

}  // namespace suite
