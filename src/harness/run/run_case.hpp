// Running one case on the calling thread: capture, timing and classification.
#pragma once

#include <chrono>
#include <optional>

#include "harness/cases/case.hpp"
#include "harness/cases/evidence.hpp"
#include "harness/options/options.hpp"

namespace suite {

struct CaseRunSettings {
  bool capture = true;
  EvidenceSettings evidence;                // what a failed case leaves, told through its context
  std::optional<TimeOptions> time_options;  // present: the case is timed
  // The clock read just before and just after the case function; the steady clock unless
  // a test needs a case to take an exact time.
  std::chrono::steady_clock::time_point (*now)() = [] { return std::chrono::steady_clock::now(); };
};

// Runs the case function with the calling thread's output captured and classifies what
// it did; then the case's context (case_context.hpp) tells what the case handed it how
// the case ended, with the output still captured. A raised failure becomes the outcome; only memory
// running out while the result is formed escapes (std::bad_alloc).
CompletedCase run_case(CaseId id, const CaseDescriptor& descriptor,
                       const CaseRunSettings& settings);

// The result of a case whose own result could not be formed for want of memory: a
// failure that says so. Formed before the case runs, it is sent without allocating.
CompletedCase out_of_memory_case(CaseId id, const CaseDescriptor& descriptor);

// The outcome of a case that is not run at all.
CompletedCase ignored_case(CaseId id, const CaseDescriptor& descriptor);

}  // namespace suite
