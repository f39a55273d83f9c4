/*
 * Turns each callback of a run or listing into one JSON object on its own line, flushed at once so
 * that a reader can follow the stream while cases run. The callbacks assemble the members as text
 * and hand them to write_event, which adds the braces. Variable strings pass through json_string,
 * while numbers and fixed words are appended directly. Nothing is remembered from one event to the
 * next.
 */
#include "harness/reports/json_report.hpp"

#include <string>

#include "harness/reports/json_text.hpp"
#include "platform/path_text.hpp"
#include "text/json_escaped.hpp"
#include "text/utf8.hpp"

namespace suite {
namespace {

// Adds the surrounding quotes itself, so callers append the result as a complete JSON value.
std::string json_string(std::string_view bytes) {
  std::string quoted = "\"";
  quoted.append(text::json_escaped(bytes)).append("\"");
  return quoted;
}

// The three failing kinds share one word; extra_member tells them apart afterwards by a message or
// a reason, and a plain failure gets neither.
std::string event_word(CaseOutcome::Kind kind) {
  switch (kind) {
    case CaseOutcome::Kind::passed:
      return "ok";
    case CaseOutcome::Kind::ignored:
      return "ignored";
    case CaseOutcome::Kind::failed:
    case CaseOutcome::Kind::failed_with_message:
    case CaseOutcome::Kind::time_limit_exceeded:
      break;
  }
  return "failed";
}

// The member after the output that says more about the outcome, if any.
std::string extra_member(const CaseDescriptor& descriptor, const CaseOutcome& outcome) {
  // A non-empty piece brings its own leading comma, so it can only follow an existing member, and
  // an empty one leaves the object as it was.
  switch (outcome.kind) {
    case CaseOutcome::Kind::failed_with_message:
      return ", \"message\": " + json_string(outcome.message);
    case CaseOutcome::Kind::ignored:
      if (descriptor.ignore_message)
        return ", \"message\": " + json_string(*descriptor.ignore_message);
      return {};
    case CaseOutcome::Kind::time_limit_exceeded:
      return ", \"reason\": \"time limit exceeded\"";
    case CaseOutcome::Kind::passed:
    case CaseOutcome::Kind::failed:
      break;
  }
  return {};
}

}  // namespace

void JsonReport::write_event(const std::string& members) {
  terminal_.write("{ " + members + " }\n");
  terminal_.flush();
}

void JsonReport::discovery_started() {
  write_event(R"("type": "suite", "event": "discovery")");
}

// A case without an ignore message gets an empty string here, which keeps the set of members the
// same for each discovered case. The finished event leaves the member out instead.
void JsonReport::case_discovered(const CaseDescriptor& d) {
  write_event("\"type\": \"test\", \"event\": \"discovered\", \"name\": " + json_string(d.name) +
              ", \"ignore\": " + (d.ignore ? "true" : "false") + ", \"ignore_message\": " +
              json_string(d.ignore_message.value_or("")) + ", \"source_path\": " +
              json_string(platform::with_platform_separators(d.source_file)) +
              ", \"start_line\": " + std::to_string(d.start_line) + ", \"start_col\": " +
              std::to_string(d.start_column) + ", \"end_line\": " + std::to_string(d.end_line) +
              ", \"end_col\": " + std::to_string(d.end_column));
}

// The total is tests plus benchmarks, with the ignored count reported beside it: 5 tests, 2
// benchmarks and 1 ignored give a total of 7.
void JsonReport::discovery_finished(const DiscoveryTally& tally) {
  write_event(
      "\"type\": \"suite\", \"event\": \"completed\", \"tests\": " + std::to_string(tally.tests) +
      ", \"benchmarks\": " + std::to_string(tally.benchmarks) +
      ", \"total\": " + std::to_string(tally.tests + tally.benchmarks) +
      ", \"ignored\": " + std::to_string(tally.ignored));
}

void JsonReport::run_started(std::size_t count, std::optional<std::uint64_t> seed) {
  std::string members =
      "\"type\": \"suite\", \"event\": \"started\", \"test_count\": " + std::to_string(count);
  // Without a seed the member is absent, not null or zero, so a seed of 0 can still be told from
  // no shuffling seed.
  if (seed) members += ", \"shuffle_seed\": " + std::to_string(*seed);
  write_event(members);
}

void JsonReport::case_started(const CaseDescriptor& d) {
  write_event("\"type\": \"test\", \"event\": \"started\", \"name\": " + json_string(d.name));
}

// This "timeout" says only that the case is still running. A case that exceeded its time limit is
// reported by case_finished as "failed" with a reason.
void JsonReport::case_still_running(const CaseDescriptor& d) {
  write_event("\"type\": \"test\", \"event\": \"timeout\", \"name\": " + json_string(d.name));
}

void JsonReport::case_finished(const CompletedCase& done) {
  const CaseDescriptor& d = done.descriptor;
  std::string members = "\"type\": \"test\", \"name\": " + json_string(d.name) + ", \"event\": \"" +
                        event_word(done.outcome.kind) + "\"";
  // An unmeasured case has no "exec_time" at all, so a reader can tell it from one that took zero
  // seconds.
  if (done.exec_time) members += ", \"exec_time\": " + json_seconds(*done.exec_time);
  const bool passed = done.outcome.kind == CaseOutcome::Kind::passed;
  // The setting silences passed cases only; a case of another kind, ignored included, shows
  // whatever output it has.
  if (!done.output.empty() && (passed_output_ == PassedOutput::shown || !passed)) {
    members += ", \"stdout\": " + json_string(text::decode_lossy(done.output));
  }
  members += extra_member(d, done.outcome);
  write_event(members);
}

void JsonReport::run_finished(const RunTally& tally) {
  write_event(std::string("\"type\": \"suite\", \"event\": \"") +
              (tally.passed_as_a_whole() ? "ok" : "failed") + "\", \"passed\": " +
              std::to_string(tally.passed) + ", \"failed\": " + std::to_string(tally.failed) +
              ", \"ignored\": " + std::to_string(tally.ignored) +
              ", \"measured\": " + std::to_string(tally.measured) +
              ", \"filtered_out\": " + std::to_string(tally.filtered_out) +
              ", \"exec_time\": " + json_seconds(tally.exec_time));
}

}  // namespace suite
