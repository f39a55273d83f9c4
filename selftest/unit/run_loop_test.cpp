#include "harness/run/run_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

#include "harness/run/failure.hpp"

namespace {

using namespace std::chrono_literals;

// Records the operations in the order the loop calls them.
class RecordingReport : public suite::ReportFormat {
 public:
  std::vector<std::string> events;
  void case_started(const suite::CaseDescriptor& d) override {
    events.push_back("start " + std::string(d.name));
  }
  void case_still_running(const suite::CaseDescriptor& d) override {
    events.push_back("slow " + std::string(d.name));
  }
  void case_finished(const suite::CompletedCase& /*done*/) override {}
  void run_finished(const suite::RunTally&) override {}
};

std::optional<std::string> quick() {
  return std::nullopt;
}
std::optional<std::string> slow() {
  std::this_thread::sleep_for(300ms);
  return std::nullopt;
}
std::optional<std::string> failing() {
  suite::fail_check({"t.cpp", 1, 1}, "boom");
}
std::atomic<int> g_started{0};
std::optional<std::string> counted() {
  ++g_started;
  std::this_thread::sleep_for(50ms);
  return std::nullopt;
}

suite::SelectedCase make(suite::CaseId id, const char* name, suite::CaseFunction f,
                         bool ignore = false) {
  suite::CaseDescriptor d;
  d.name = name;
  d.function = f;
  d.ignore = ignore;
  return {id, d};
}

struct LoopRun {
  RecordingReport report;
  std::vector<std::string> finished;
  std::vector<std::string> outputs;
};

void run(LoopRun& r, const std::vector<suite::SelectedCase>& cases, suite::LoopSettings settings) {
  suite::run_loop(cases, settings, r.report, [&](suite::CompletedCase done) {
    r.finished.push_back(std::string(done.descriptor.name) + "=" +
                         (done.outcome.counts_as_failed()                          ? "failed"
                          : done.outcome.kind == suite::CaseOutcome::Kind::ignored ? "ignored"
                                                                                   : "passed"));
    r.report.events.push_back("done " + std::string(done.descriptor.name));
    r.outputs.push_back(done.output);
  });
}

TEST(RunLoop, ConcurrentWarnsOnceForACaseStillRunningAtItsDeadline) {
  LoopRun r;
  suite::LoopSettings settings;
  settings.workers = 2;
  settings.long_running_after = 100ms;
  run(r, {make(0, "slow", slow), make(1, "quick", quick)}, settings);
  const std::vector<std::string> expected = {"start slow", "start quick", "done quick", "slow slow",
                                             "done slow"};
  EXPECT_EQ(r.report.events, expected);
}

TEST(RunLoop, SequentialNeverWarnsAndKeepsTableOrder) {
  LoopRun r;
  suite::LoopSettings settings;
  settings.workers = 1;
  settings.long_running_after = 10ms;
  run(r, {make(0, "slow", slow), make(1, "quick", quick)}, settings);
  const std::vector<std::string> expected = {"start slow", "done slow", "start quick",
                                             "done quick"};
  EXPECT_EQ(r.report.events, expected);
}

TEST(RunLoop, AtMostWorkersCasesRunAtOnce) {
  LoopRun r;
  g_started = 0;
  suite::LoopSettings settings;
  settings.workers = 2;
  std::vector<suite::SelectedCase> cases;
  for (suite::CaseId i = 0; i < 3; ++i)
    cases.push_back(make(i, "counted", counted));
  // The third case starts only once one of the first two has been reported.
  run(r, cases, settings);
  const std::vector<std::string> head(r.report.events.begin(), r.report.events.begin() + 3);
  EXPECT_EQ(head, (std::vector<std::string>{"start counted", "start counted", "done counted"}));
}

TEST(RunLoop, IgnoredCasesCompleteWithoutRunning) {
  LoopRun r;
  suite::LoopSettings settings;
  settings.workers = 2;
  run(r, {make(0, "skipped", failing, true), make(1, "quick", quick)}, settings);
  EXPECT_EQ(std::count(r.finished.begin(), r.finished.end(), "skipped=ignored"), 1);
  settings.run_cases = false;  // a benchmark run reports every test case ignored
  LoopRun all_ignored;
  run(all_ignored, {make(0, "quick", quick)}, settings);
  EXPECT_EQ(all_ignored.finished, (std::vector<std::string>{"quick=ignored"}));
}

TEST(RunLoop, FailFastStopsAfterTheFirstFailure) {
  LoopRun r;
  suite::LoopSettings settings;
  settings.workers = 1;
  settings.fail_fast = true;
  run(r, {make(0, "quick", quick), make(1, "failing", failing), make(2, "never", quick)}, settings);
  EXPECT_EQ(r.finished, (std::vector<std::string>{"quick=passed", "failing=failed"}));
}

TEST(RunLoop, FailureReportLandsInTheCaseOutput) {
  LoopRun r;
  suite::LoopSettings settings;
  settings.workers = 2;
  run(r, {make(0, "failing", failing)}, settings);
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_NE(r.outputs[0].find("\nthread 'failing' ("), std::string::npos) << r.outputs[0];
  EXPECT_NE(r.outputs[0].find(") panicked at t.cpp:1:1:\nboom\n"), std::string::npos)
      << r.outputs[0];
}

}  // namespace

namespace {

std::atomic<bool> g_lingering_done{false};
std::optional<std::string> lingering() {
  std::this_thread::sleep_for(300ms);
  g_lingering_done = true;
  return std::nullopt;
}

// A result that cannot be reported ends the loop with the report's error, but only once
// the cases still running have finished (they clean up after themselves), and no case
// starts after it.
TEST(RunLoop, AFailedReportWaitsForTheRunningCasesAndStartsNoMore) {
  g_lingering_done = false;
  RecordingReport report;
  suite::LoopSettings settings;
  settings.workers = 2;
  const std::vector<suite::SelectedCase> cases = {make(0, "lingering", lingering),
                                                  make(1, "quick", quick), make(2, "never", quick)};
  EXPECT_THROW(suite::run_loop(
                   cases, settings, report,
                   [&](suite::CompletedCase) { throw std::runtime_error("the reader has gone"); }),
               std::runtime_error);
  EXPECT_TRUE(g_lingering_done);
  EXPECT_EQ(report.events, (std::vector<std::string>{"start lingering", "start quick"}));
}

}  // namespace

namespace {

// A report whose writing fails at one operation, as when its reader has gone.
class FailingReport : public RecordingReport {
 public:
  explicit FailingReport(std::string fail_at) : fail_at_(std::move(fail_at)) {}
  void case_started(const suite::CaseDescriptor& d) override {
    RecordingReport::case_started(d);
    if (fail_at_ == events.back()) throw std::runtime_error("the reader has gone");
  }
  void case_still_running(const suite::CaseDescriptor& d) override {
    RecordingReport::case_still_running(d);
    if (fail_at_ == events.back()) throw std::runtime_error("the reader has gone");
  }

 private:
  std::string fail_at_;
};

// Whichever report operation fails, the case already running finishes before the error
// goes on (it cleans up after itself), and no case starts after the failure.
TEST(RunLoop, AnyFailedReportOperationLetsTheRunningCaseFinish) {
  for (const char* fail_at : {"start quick", "slow lingering"}) {
    g_lingering_done = false;
    FailingReport report(fail_at);
    suite::LoopSettings settings;
    settings.workers = 2;
    settings.long_running_after = 50ms;
    const std::vector<suite::SelectedCase> cases = {make(0, "lingering", lingering),
                                                    make(1, "quick", quick)};
    EXPECT_THROW(suite::run_loop(cases, settings, report, [](suite::CompletedCase) {}),
                 std::runtime_error)
        << fail_at;
    EXPECT_TRUE(g_lingering_done) << fail_at;
    EXPECT_EQ(report.events.back(), fail_at);
  }
}

// The clock a case reads before and after its function; the read after it fails as
// memory running out would while the result is formed.
std::chrono::steady_clock::time_point clock_that_runs_out() {
  thread_local int reads = 0;
  if (++reads > 1) throw std::bad_alloc();
  return std::chrono::steady_clock::now();
}

// A case whose result cannot be formed after its scenario still sends exactly one: a
// failure that says why, sequentially and concurrently. A lost result would leave the loop
// waiting for ever: the test runs in a child process that a watchdog ends after 30 s.
TEST(RunLoop, ACaseThatRunsOutOfMemoryAfterItsScenarioStillSendsOneResult) {
  for (const std::size_t workers : {std::size_t{1}, std::size_t{2}}) {
    EXPECT_EXIT(
        {
          std::thread([] {
            std::this_thread::sleep_for(30s);
            std::fputs("the loop is still waiting for a result\n", stderr);
            std::_Exit(2);
          }).detach();
          suite::LoopSettings settings;
          settings.workers = workers;
          settings.case_settings.time_options = suite::TimeOptions{};
          settings.case_settings.now = clock_that_runs_out;
          RecordingReport report;
          std::vector<std::string> results;
          suite::run_loop(
              {make(0, "first", quick), make(1, "second", quick)}, settings, report,
              [&](const suite::CompletedCase& done) {
                results.push_back(std::string(done.descriptor.name) + ": " + done.outcome.message);
              });
          std::sort(results.begin(), results.end());
          const std::string why =
              "out of memory after the scenario: the result of the case could not be formed";
          if (results != std::vector<std::string>{"first: " + why, "second: " + why}) {
            for (const std::string& result : results)
              std::fprintf(stderr, "%s\n", result.c_str());
            std::_Exit(1);
          }
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "")
        << workers << " workers";
  }
}

}  // namespace
