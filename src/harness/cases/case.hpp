// The description of a case, its outcome and the record a case thread sends back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace suite {

using Duration = std::chrono::nanoseconds;

// Which time thresholds apply to a case.
enum class CaseKind { unit, integration, doc_example, other };

// What a case is expected to do with its checks.
struct FailureExpectation {
  enum class Kind { none, must_fail, must_fail_with_text };
  Kind kind = Kind::none;
  std::string_view text;  // the text the failure message must contain (must_fail_with_text)
};

// A case function returns normally when every check held; a failed check raises a
// CheckFailure. It may instead return a failure text, which fails the case silently.
using CaseFunction = std::optional<std::string> (*)();

struct CaseDescriptor {
  std::string_view name;
  bool ignore = false;
  std::optional<std::string_view> ignore_message;
  std::string_view source_file;
  std::uint32_t start_line = 0, start_column = 0;
  std::uint32_t end_line = 0, end_column = 0;
  FailureExpectation failure_expectation;
  bool compile_fail = false;
  bool no_run = false;
  CaseKind kind = CaseKind::integration;
  CaseFunction function = nullptr;
};

// The constant table of cases, in ascending byte-wise order of their names.
using CaseTable = std::span<const CaseDescriptor>;

// Position of a case in the selected order (before any shuffle).
using CaseId = std::size_t;

struct CaseOutcome {
  enum class Kind { passed, failed, failed_with_message, ignored, time_limit_exceeded };
  Kind kind = Kind::passed;
  std::string message;  // failed_with_message only

  bool counts_as_failed() const {
    return kind == Kind::failed || kind == Kind::failed_with_message ||
           kind == Kind::time_limit_exceeded;
  }
  static CaseOutcome passed() { return {Kind::passed, {}}; }
  static CaseOutcome failed() { return {Kind::failed, {}}; }
  static CaseOutcome ignored() { return {Kind::ignored, {}}; }
  static CaseOutcome failed_with(std::string message) {
    return {Kind::failed_with_message, std::move(message)};
  }
};

struct CompletedCase {
  CaseId id = 0;
  CaseDescriptor descriptor;
  CaseOutcome outcome;
  std::optional<Duration> exec_time;
  std::string output;
};

}  // namespace suite
