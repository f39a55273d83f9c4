#include "harness/run/run_loop.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "harness/run/capture.hpp"
#include "harness/run/exit_cleanup.hpp"
#include "harness/run/failure.hpp"
#include "harness/run/result_queue.hpp"
#include "harness/run/threads.hpp"
#include "platform/error_text.hpp"

namespace suite {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the case and sends its result; when that cannot be formed (memory running out
// after the scenario), sends `fallback`, formed beforehand: exactly one result either way.
void run_and_send(ResultQueue& queue, CompletedCase& fallback, CaseId id,
                  const CaseDescriptor& descriptor, const CaseRunSettings& settings) noexcept {
  try {
    queue.send(run_case(id, descriptor, settings));
  } catch (...) {
    // Only the forming of the result throws: run_case turns all the scenario does into it.
  }
  queue.send_unless_sent(fallback);
}

// Starts one case: ignored cases complete at once on the coordinating thread; others get
// a thread named after the case. Returns the thread, or nothing when there is none to
// join (the result is then already in the queue).
std::optional<platform::Thread> start_case(const SelectedCase& c, const LoopSettings& settings,
                                           const std::shared_ptr<ResultQueue>& queue) {
  if (c.descriptor.ignore || !settings.run_cases) {
    queue->send(ignored_case(c.id, c.descriptor));
    return std::nullopt;
  }
  // Formed while memory lasts: whatever the case thread meets after the scenario (memory
  // running out as its result is formed, say), its case still gets exactly one result.
  auto fallback = std::make_shared<CompletedCase>(out_of_memory_case(c.id, c.descriptor));
  platform::Result<platform::Thread> thread = spawn_thread(
      [queue, fallback, id = c.id, descriptor = c.descriptor,
       case_settings = settings.case_settings] {
        run_and_send(*queue, *fallback, id, descriptor, case_settings);
      },
      {.name = std::string(c.descriptor.name),
       .stack_size = std::max(settings.stack_size, kSmallestCaseStackSize)});
  if (thread) return std::move(thread).value();
  const std::error_code& error = thread.error();
  if (error == std::errc::resource_unavailable_try_again) {
    // No thread for now: the case runs right here, on the coordinating thread.
    run_and_send(*queue, *fallback, c.id, c.descriptor, settings.case_settings);
    return std::nullopt;
  }
  runner_failure(SUITE_HERE,
                 "failed to spawn thread to run test: " + platform::describe_error(error));
}

void run_sequential(const std::vector<SelectedCase>& cases, const LoopSettings& settings,
                    ReportFormat& report, const std::function<void(CompletedCase)>& handle,
                    const std::shared_ptr<ResultQueue>& queue) {
  for (const SelectedCase& c : cases) {
    stop_here_once_interrupted();
    report.case_started(c.descriptor);
    std::optional<platform::Thread> thread = start_case(c, settings, queue);
    // The case thread sends its result just before it ends: joining it first leaves one
    // wait per case instead of two, and the result is then already in the queue.
    if (thread) thread->join();
    CompletedCase done = queue->receive();
    const bool stop = settings.fail_fast && done.outcome.counts_as_failed();
    stop_here_once_interrupted();
    handle(std::move(done));
    if (stop) return;
  }
}

struct WarningEntry {
  CaseId id;
  const CaseDescriptor* descriptor;
  Clock::time_point deadline;
};

// After a report operation failed: no case starts any more, and the running ones get
// until `deadline` to finish, so that they clean up what they set up instead of leaving
// it behind in a process that ends under them. Their results are not reported.
void let_running_cases_finish(std::map<CaseId, std::optional<platform::Thread>>& running,
                              ResultQueue& queue, Clock::time_point deadline) {
  while (!running.empty()) {
    std::optional<CompletedCase> done = queue.receive_until(deadline);
    if (!done) return;  // the rest are abandoned; the process's exit cleans up after them
    auto thread = running.extract(done->id);
    if (!thread.empty() && thread.mapped()) thread.mapped()->join();
  }
}

void run_concurrent(const std::vector<SelectedCase>& cases, const LoopSettings& settings,
                    ReportFormat& report, const std::function<void(CompletedCase)>& handle,
                    const std::shared_ptr<ResultQueue>& queue) {
  std::size_t next = 0;
  std::size_t pending = 0;
  std::map<CaseId, std::optional<platform::Thread>> running;
  std::deque<WarningEntry> warnings;

  // Every report operation can fail (the report's reader has gone, say); whichever one
  // did, the running cases get their chance to finish before the error goes on.
  try {
    while (pending > 0 || next < cases.size()) {
      while (pending < settings.workers && next < cases.size()) {
        const SelectedCase& c = cases[next++];
        warnings.push_back({c.id, &c.descriptor, Clock::now() + settings.long_running_after});
        stop_here_once_interrupted();
        report.case_started(c.descriptor);
        running.emplace(c.id, start_case(c, settings, queue));
        ++pending;
      }

      std::optional<CompletedCase> done;
      while (!done) {
        if (warnings.empty()) {
          done = queue->receive();
          break;
        }
        done = queue->receive_until(warnings.front().deadline);
        // Every case whose deadline has passed and that is not reported yet gets its one
        // warning, including the one whose result just arrived.
        const Clock::time_point now = Clock::now();
        while (!warnings.empty() && warnings.front().deadline <= now) {
          if (running.contains(warnings.front().id)) {
            stop_here_once_interrupted();
            report.case_still_running(*warnings.front().descriptor);
          }
          warnings.pop_front();
        }
      }

      auto thread = running.extract(done->id);
      if (!thread.empty() && thread.mapped()) thread.mapped()->join();
      --pending;
      const bool stop = settings.fail_fast && done->outcome.counts_as_failed();
      stop_here_once_interrupted();
      handle(std::move(*done));
      // Abandoned cases keep running; the queue outlives this loop so their sends succeed.
      if (stop) return;
    }
  } catch (...) {
    let_running_cases_finish(running, *queue, Clock::now() + settings.finish_after_error);
    throw;
  }
}

}  // namespace

void run_loop(const std::vector<SelectedCase>& cases, const LoopSettings& settings,
              ReportFormat& report, const std::function<void(CompletedCase)>& handle) {
  // Shared with the case threads: under fail-fast some of them outlive the loop.
  auto queue = std::make_shared<ResultQueue>(cases.size());
  if (settings.workers <= 1)
    run_sequential(cases, settings, report, handle, queue);
  else
    run_concurrent(cases, settings, report, handle, queue);
}

}  // namespace suite
