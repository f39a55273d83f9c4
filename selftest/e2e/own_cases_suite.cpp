// A suite executable made of a few cases of the tests' own, run by the same runner as the
// scenarios: what a run does with its settings (order, fail-fast, timing, the output of
// passed cases) shows here without any tool, and with cases whose output and length the
// tests choose.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "harness/run/capture.hpp"
#include "harness/run/failure.hpp"
#include "harness/run/run_suite.hpp"
#include "platform/environment.hpp"

namespace {

std::optional<std::string> passes() {
  return std::nullopt;
}

std::optional<std::string> says_hello_and_passes() {
  suite::print_out("hello from a passing case\n");
  return std::nullopt;
}

std::optional<std::string> fails_at_once() {
  suite::fail_check({"own_cases.cpp", 7, 3}, "failed at once");
}

// Long enough that a run which waits for it shows that it did; the runs that must not
// wait for it end before it does.
std::optional<std::string> sleeps_20s() {
  std::this_thread::sleep_for(std::chrono::seconds(20));
  return std::nullopt;
}

constexpr suite::CaseDescriptor own_case(std::string_view name, std::uint32_t line,
                                         suite::CaseFunction function) {
  suite::CaseDescriptor d;
  d.name = name;
  d.source_file = "own_cases.cpp";
  d.start_line = d.end_line = line;
  d.start_column = 4;
  d.end_column = 4 + static_cast<std::uint32_t>(name.size());
  d.kind = suite::CaseKind::integration;
  d.function = function;
  return d;
}

// In ascending byte-wise order of the names. The "zz_" cases fail or take long: runs that
// want neither leave them out with `--skip zz_`.
constexpr std::array kOwnCases = {
    own_case("pass_1", 1, passes),          own_case("pass_2", 2, passes),
    own_case("pass_3", 3, passes),          own_case("pass_4", 4, passes),
    own_case("pass_5", 5, passes),          own_case("pass_6", 6, passes),
    own_case("pass_7", 7, passes),          own_case("says_hello", 8, says_hello_and_passes),
    own_case("zz_fails", 9, fails_at_once), own_case("zz_sleeps", 10, sleeps_20s),
};

}  // namespace

int main(int argc, char** argv) {
  return suite::run_suite(platform::command_line_arguments(argc, argv), kOwnCases);
}
