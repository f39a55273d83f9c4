// Counters and result lists of one run, owned by the coordinating thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "harness/cases/case.hpp"

namespace suite {

struct CaseResult {
  CaseDescriptor descriptor;
  std::string output;
};

// What a listing found.
struct DiscoveryTally {
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
};

struct RunTally {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;  // benchmarks; this harness runs none, so it stays 0
  std::size_t filtered_out = 0;
  std::vector<CaseResult> non_failures;
  std::vector<CaseResult> failures;
  std::vector<CaseResult> time_failures;
  std::vector<CaseDescriptor> ignored_cases;
  Duration exec_time{};

  // Counts one reported case; a message-carrying failure gets its note appended.
  void record(const CompletedCase& done);

  // The verdict of the run, which the reports render and the exit status follows: true
  // when no case failed (a time limit exceeded counts as a failure).
  bool passed_as_a_whole() const { return failed == 0; }
};

}  // namespace suite
