// The acceptance scenarios of the zarn tool and the case table that runs them.
//
// Every scenario runs in a sandbox home of its own and drives the tool under test as a
// child process. Check positions are fixed: failure reports name them as line:column of
// this file, and tools that read those reports rely on them.
#include <array>
#include <optional>
#include <string>

#include "driver/background_run.hpp"
#include "driver/checks.hpp"
#include "driver/position.hpp"
#include "driver/sandbox_home.hpp"
#include "driver/tool_command.hpp"
#include "harness/run_suite.hpp"
#include "platform/environment.hpp"

namespace {

using driver::at;
using driver::decoded;
using driver::expect_run;
using driver::make_sandbox_home;
using driver::tool_command;

// ---------------------------------------------------------------------------------------
// Perch lifecycle

void native_setup() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("setup").arg("testid").run(),
                                 at(170, 10), "failed to run zarn setup testid");
  driver::check_status(output.exit_code, 0, at(172, 5), "setup should exit 0");
  const std::string err = decoded(output.err);
  driver::check_contains(err, "READY:testid", at(174, 5),
                         "setup stderr should contain 'READY:testid', got: ");
  driver::check_exists(home.path() / ".qmr/zarnery/testid/ready", at(180, 5),
                       "home.path().join(\".qmr/zarnery/testid/ready\").exists()");
}

void native_stop_nonexistent() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("stop").arg("nosuchid").run(),
                                 at(190, 10), "failed to run zarn stop nosuchid");
  // Stopping a perch that never existed may exit with any code.
  driver::check_contains(decoded(output.err), "STOPPED:nosuchid", at(193, 5),
                         "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ");
}

void native_stop_all() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("stop").arg("--all").run(),
                                 at(207, 10), "failed to run zarn stop --all");
  driver::check_status(output.exit_code, 0, at(209, 5), "stop --all should exit 0");
  driver::check_contains(decoded(output.err), "STOPPED:all", at(211, 5),
                         "stop_all stderr should contain 'STOPPED:all', got: ");
}

// ---------------------------------------------------------------------------------------
// The case table

// Every scenario passes when it returns; a failed check raises instead.
template <void (*Scenario)()>
std::optional<std::string> run_scenario() {
  Scenario();
  return std::nullopt;
}

constexpr suite::CaseDescriptor scenario(std::string_view name, std::uint32_t line,
                                         std::uint32_t column, suite::CaseFunction function) {
  suite::CaseDescriptor d;
  d.name = name;
  d.source_file = driver::kScenarioSource;
  d.start_line = d.end_line = line;
  d.start_column = column;
  d.end_column = column + static_cast<std::uint32_t>(name.size());
  d.kind = suite::CaseKind::integration;
  d.function = function;
  return d;
}

// In ascending byte-wise order of the names: the order cases are considered and started.
constexpr std::array kCaseTable = {
    scenario("native_setup", 164, 4, run_scenario<native_setup>),
    scenario("native_stop_all", 201, 4, run_scenario<native_stop_all>),
    scenario("native_stop_nonexistent", 184, 4, run_scenario<native_stop_nonexistent>),
};

}  // namespace

int main(int argc, char** argv) {
  return suite::run_suite(platform::command_line_arguments(argc, argv), kCaseTable);
}
