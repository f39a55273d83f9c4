// The sequential and the concurrent loop that start cases and report their results.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "harness/options/selection.hpp"
#include "harness/reports/report_format.hpp"
#include "harness/run/run_case.hpp"

namespace suite {

// The stack of each case thread unless the run sets another (SUITE_MIN_STACK).
inline constexpr std::size_t kDefaultCaseStackSize = std::size_t{2} * 1024 * 1024;
// The smallest stack a case thread gets, whatever the run sets: a failed check writes its
// report and, when asked, a backtrace on the case's own stack, which on Linux needs about
// 20 KiB; the rest is room for the scenario and for other systems' unwinders.
inline constexpr std::size_t kSmallestCaseStackSize = std::size_t{128} * 1024;

struct LoopSettings {
  std::size_t workers = 1;  // 1 selects the sequential loop
  bool fail_fast = false;
  bool run_cases = true;  // false: every case is reported ignored without running
  CaseRunSettings case_settings;
  std::size_t stack_size = kDefaultCaseStackSize;  // raised to kSmallestCaseStackSize
  // A case still running this long after its start gets one warning (concurrent runs).
  std::chrono::nanoseconds long_running_after = std::chrono::seconds(60);
  // After a report operation failed, the running cases get this long to finish.
  std::chrono::nanoseconds finish_after_error = std::chrono::seconds(5);
};

// Starts the cases in order, at most `workers` at a time, and hands every result to
// `handle` on the calling (coordinating) thread in the order results arrive. Stops after
// the first failed result when fail_fast is on; cases still running are then abandoned.
// When a report operation throws, the running cases get `finish_after_error` to finish
// (their results are not reported) and the exception goes on.
void run_loop(const std::vector<SelectedCase>& cases, const LoopSettings& settings,
              ReportFormat& report, const std::function<void(CompletedCase)>& handle);

}  // namespace suite
