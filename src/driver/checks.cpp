/*
 * Judges what a scenario observed and reports a failure at the position the scenario passed in. A
 * check that holds simply returns; one that does not hands its text to suite::fail_check, which
 * does not come back, so the steps after a check can rely on it. The fail_ functions skip the
 * judging and turn an error already in hand into such a report.
 */
#include "driver/checks.hpp"

#include "harness/run/failure.hpp"
#include "platform/error_text.hpp"

namespace driver {
namespace {

constexpr std::string_view kUnexpectedError = "an operation that had to succeed returned an error";

// For actual 1, expected 0 and message "setup", the first line ends in "failed: setup", followed
// by "  left: 1" and " right: 0". An empty message leaves out the colon as well.
std::string status_failure(std::int32_t actual, std::int32_t expected, std::string_view message) {
  std::string text = "assertion `left == right` failed";
  if (!message.empty()) text += ": " + std::string(message);
  return text + "\n  left: " + std::to_string(actual) + "\n right: " + std::to_string(expected);
}

}  // namespace

void fail_run(const std::error_code& error, SourcePos pos, std::string_view text) {
  suite::fail_check(pos, std::string(text) + ": " + platform::describe_error(error));
}

void fail_unexpected(const std::error_code& error, SourcePos pos) {
  suite::fail_check(pos, std::string(kUnexpectedError) + ": " + platform::describe_error(error));
}

void fail_look(const std::error_code& error, SourcePos pos) {
  suite::fail_check(pos, "try_wait failed: " + platform::describe_error_plain(error));
}

void check_status(std::int32_t actual, std::int32_t expected, SourcePos pos,
                  std::string_view message) {
  if (actual != expected) suite::fail_check(pos, status_failure(actual, expected, message));
}

void check_status(std::int32_t actual, std::int32_t expected, SourcePos pos) {
  check_status(actual, expected, pos, {});
}

// The failure shows the whole text after the prefix but not the token, so the prefix has to say
// what was looked for.
void check_contains(std::string_view text, std::string_view token, SourcePos pos,
                    std::string_view prefix) {
  if (text.find(token) == std::string_view::npos) {
    suite::fail_check(pos, std::string(prefix) + std::string(text));
  }
}

void check_contains_either(std::string_view text, std::string_view first, std::string_view second,
                           SourcePos pos, std::string_view prefix) {
  if (text.find(first) == std::string_view::npos && text.find(second) == std::string_view::npos) {
    suite::fail_check(pos, std::string(prefix) + std::string(text));
  }
}

void check_absent(std::string_view text, std::string_view token, SourcePos pos,
                  std::string_view prefix) {
  if (text.find(token) != std::string_view::npos) {
    suite::fail_check(pos, std::string(prefix) + std::string(text));
  }
}

// The first token found ends the check, so a text holding both is reported once.
void check_absent_both(std::string_view text, std::string_view first, std::string_view second,
                       SourcePos pos, std::string_view prefix) {
  check_absent(text, first, pos, prefix);
  check_absent(text, second, pos, prefix);
}

void check_empty(std::string_view bytes, SourcePos pos, std::string_view message) {
  if (!bytes.empty()) suite::fail_check(pos, std::string(message));
}

// The error_code overload does not throw on a failed look; a path that cannot be looked at counts
// as missing.
void check_exists(const std::filesystem::path& path, SourcePos pos, std::string_view condition) {
  std::error_code error;
  if (!std::filesystem::exists(path, error) || error) {
    suite::fail_check(pos, "assertion failed: " + std::string(condition));
  }
}

void check_that(bool condition, SourcePos pos, const std::string& message) {
  if (!condition) suite::fail_check(pos, message);
}

}  // namespace driver
