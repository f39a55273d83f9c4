/*
 * Runs one case on the calling thread and turns whatever it does into a CompletedCase. The call
 * step reduces a return or an exception to a Behaviour, and classify weighs that against the
 * expected failure. Around both, run_case redirects output, reads the clock and may turn a pass
 * into a time-limit failure.
 */
#include "harness/run/run_case.hpp"

#include <chrono>

#include "harness/run/capture.hpp"
#include "harness/run/case_context.hpp"
#include "harness/run/failure.hpp"
#include "text/quoted.hpp"

namespace suite {
namespace {

// What the case function did.
struct Behaviour {
  bool raised = false;
  bool has_text = false;  // a raised failure carried a message
  std::string message;
  bool returned_failure = false;
};

// A CheckFailure gets no report here because its report is already written by the time it is
// caught; other exceptions are reported at the case's own position.
Behaviour call(const CaseDescriptor& descriptor) {
  const SourcePos case_pos{descriptor.source_file, descriptor.start_line, descriptor.start_column};
  Behaviour b;
  try {
    // Only the presence of a returned text counts; the text itself is dropped.
    if (std::optional<std::string> text = descriptor.function()) b.returned_failure = true;
  } catch (const CheckFailure& failure) {
    b.raised = b.has_text = true;
    b.message = failure.what();
  } catch (const std::exception& error) {
    // An error the case did not turn into a check still fails it, with a report.
    write_failure_report(case_pos, error.what());
    b.raised = b.has_text = true;
    b.message = error.what();
  } catch (...) {
    write_failure_report(case_pos, "failure without a message");
    // With has_text left false, this satisfies must_fail but not must_fail_with_text.
    b.raised = true;
  }
  return b;
}

CaseOutcome classify(const CaseDescriptor& d, const Behaviour& b) {
  using Expect = FailureExpectation::Kind;
  const bool failed = b.raised || b.returned_failure;
  switch (d.failure_expectation.kind) {
    case Expect::none:
      return failed ? CaseOutcome::failed() : CaseOutcome::passed();
    case Expect::must_fail:
    case Expect::must_fail_with_text:
      break;
  }
  // For a case that must fail, only a raised failure counts: one that merely returns a failure
  // text ends up here too.
  if (!b.raised) {
    std::string message = "case did not fail as expected";
    if (!d.source_file.empty()) {
      message += " at " + position_text({d.source_file, d.start_line, d.start_column});
    }
    return CaseOutcome::failed_with(message);
  }
  if (d.failure_expectation.kind == Expect::must_fail) return CaseOutcome::passed();
  const std::string_view expected = d.failure_expectation.text;
  if (!b.has_text) {
    return CaseOutcome::failed_with(
        "expected a failure with a text message,\n  found a failure without one\n"
        "expected substring: " +
        text::quoted(expected));
  }
  // A plain, case-sensitive substring search: expected "refused" is found in "connection refused"
  // at 11, so the case passes.
  if (b.message.find(expected) != std::string::npos) return CaseOutcome::passed();
  return CaseOutcome::failed_with(
      "failure message did not contain the expected text\n"
      "failure message: " +
      text::quoted(b.message) + "\nexpected substring: " + text::quoted(expected));
}

}  // namespace

CompletedCase run_case(CaseId id, const CaseDescriptor& descriptor,
                       const CaseRunSettings& settings) {
  // Shared, because threads the case starts through spawn_thread take the same target and may
  // still hold it after this function returns.
  auto buffer = std::make_shared<CaseOutputBuffer>();
  // The thread holds a plain pointer to its target: it must not outlive the buffer, not
  // even when something escapes from here (memory running out while a report is formed).
  struct CaptureScope {
    CaptureScope() = default;
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
    CaptureScope(CaptureScope&&) = delete;
    CaptureScope& operator=(CaptureScope&&) = delete;
    // Declared after the buffer, the scope is destroyed before it, so the target is cleared while
    // the buffer still exists.
    ~CaptureScope() { set_capture_target(nullptr); }
  } capture_scope;
  if (settings.capture) set_capture_target(buffer);
  CaseContext context(settings.evidence);
  const auto start = settings.now();
  const Behaviour behaviour = call(descriptor);
  std::optional<Duration> exec_time;
  // Read before classify, so forming the outcome is not timed.
  if (settings.time_options) exec_time = settings.now() - start;

  CaseOutcome outcome = classify(descriptor, behaviour);
  // Only a pass can become a time-limit failure, so a real failure keeps its message. Reaching the
  // limit is enough: with a critical threshold of 100 ms, exactly 100 ms fails. Dereferencing
  // exec_time relies on time_options being set, as above.
  if (outcome.kind == CaseOutcome::Kind::passed && settings.time_options &&
      settings.time_options->ensure_time &&
      *exec_time >= settings.time_options->threshold_for(descriptor.kind).critical) {
    outcome = {CaseOutcome::Kind::time_limit_exceeded, {}};
  }
  // Must come before the target is cleared and the buffer copied, or output written while the
  // context ends would miss the result.
  context.end(outcome.counts_as_failed());
  set_capture_target(nullptr);
  return CompletedCase{id, descriptor, std::move(outcome), exec_time, buffer->copy()};
}

CompletedCase out_of_memory_case(CaseId id, const CaseDescriptor& descriptor) {
  return CompletedCase{
      .id = id,
      .descriptor = descriptor,
      .outcome = CaseOutcome::failed_with(
          "out of memory after the scenario: the result of the case could not be formed"),
      .exec_time = std::nullopt,
      .output = {}};
}

CompletedCase ignored_case(CaseId id, const CaseDescriptor& descriptor) {
  return CompletedCase{.id = id,
                       .descriptor = descriptor,
                       .outcome = CaseOutcome::ignored(),
                       .exec_time = std::nullopt,
                       .output = {}};
}

}  // namespace suite
