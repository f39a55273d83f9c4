// What the runner's settings do to a whole run, judged on a suite of the tests' own cases
// (own_cases_suite.cpp): the shuffled order and the seed that reproduces it, fail-fast
// with several workers, timing only when asked, and the output of passed cases in the
// machine-readable formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness/options/selection.hpp"
#include "platform/dirs.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOwnCasesSuite = E2E_OWN_CASES_SUITE;

// The cases a run with `--skip zz_` selects, in table order.
const std::vector<std::string> kQuickCases = {"pass_1", "pass_2", "pass_3", "pass_4",
                                              "pass_5", "pass_6", "pass_7", "says_hello"};

const std::vector<std::string> kUnstable = {"-Z", "unstable-options"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

SuiteRun run_own_cases(const std::vector<std::string>& arguments,
                       std::vector<platform::EnvChange> environment = {},
                       std::string test_threads = "4") {
  environment.push_back({"SUITE_UNSTABLE_OVERRIDE", "1"});
  return run_suite_executable(kOwnCasesSuite, {.faults = "",
                                               .test_threads = std::move(test_threads),
                                               .arguments = arguments,
                                               .environment = std::move(environment)});
}

// The start order the runner must give `names` (selected in this order) for `seed`.
std::vector<std::string> shuffled(const std::vector<std::string>& names, std::uint64_t seed) {
  std::vector<suite::SelectedCase> cases;
  for (const std::string& name : names) {
    suite::SelectedCase selected;
    selected.id = cases.size();
    selected.descriptor.name = name;
    cases.push_back(selected);
  }
  suite::shuffle_cases(cases, seed);
  std::vector<std::string> order;
  for (const suite::SelectedCase& c : cases)
    order.emplace_back(c.descriptor.name);
  return order;
}

// Every match of the first group of `pattern` in `text`, in order.
std::vector<std::string> all_matches(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.push_back((*it)[1]);
  return found;
}

enum class ShownIn { json, pretty };

struct ShuffleCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<platform::EnvChange> environment;
  ShownIn shown;
  std::optional<std::uint64_t> given_seed;  // nothing: drawn from the clock
};

std::ostream& operator<<(std::ostream& out, const ShuffleCase& c) {
  return out << c.name;
}

class ShuffledRun : public testing::TestWithParam<ShuffleCase> {};

// The run tells its seed, and the cases start in the order that seed gives: told to
// another run, it reproduces the order.
TEST_P(ShuffledRun, StartsTheCasesInTheOrderOfTheSeedItTells) {
  const ShuffleCase& c = GetParam();
  const bool json = c.shown == ShownIn::json;
  std::vector<std::string> arguments = joined(kUnstable, c.arguments);
  arguments = joined(arguments, {"--skip", "zz_"});
  if (json) arguments = joined(arguments, {"--format", "json"});
  // One worker in the pretty form: the result lines come in start order.
  const SuiteRun run = run_own_cases(arguments, c.environment, json ? "4" : "1");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;

  const std::vector<std::string> seeds =
      json ? all_matches(run.out, R"(\{ "type": "suite", "event": "started", "test_count": 8, )"
                                  R"("shuffle_seed": (\d+) \}\n)")
           : all_matches(run.out, R"(\nrunning 8 tests \(shuffle seed: (\d+)\)\n)");
  ASSERT_EQ(seeds.size(), 1u) << run.out;
  const std::uint64_t seed = std::stoull(seeds[0]);
  if (c.given_seed) {
    EXPECT_EQ(seed, *c.given_seed);
  }

  const std::vector<std::string> started =
      json
          ? all_matches(run.out, R"re(\{ "type": "test", "event": "started", "name": "(\w+)" \})re")
          : all_matches(run.out, R"re(\ntest (\w+) \.\.\. ok)re");
  EXPECT_EQ(started, shuffled(kQuickCases, seed)) << run.out;
  // A given seed is chosen so that its order is not the table's: a run that told the seed
  // but kept the table's order cannot pass.
  if (c.given_seed) {
    EXPECT_NE(shuffled(kQuickCases, seed), kQuickCases);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ShuffledRun,
    testing::Values(
        ShuffleCase{"seed_option_json", {"--shuffle-seed", "42"}, {}, ShownIn::json, 42},
        ShuffleCase{
            "seed_variable_pretty", {}, {{"SUITE_TEST_SHUFFLE_SEED", "7"}}, ShownIn::pretty, 7},
        ShuffleCase{"shuffle_option_pretty", {"--shuffle"}, {}, ShownIn::pretty, std::nullopt},
        ShuffleCase{"shuffle_variable_json",
                    {},
                    {{"SUITE_TEST_SHUFFLE", "1"}},
                    ShownIn::json,
                    std::nullopt}),
    [](const testing::TestParamInfo<ShuffleCase>& param_info) { return param_info.param.name; });

// With two workers the failing case and a long one start together; the failure ends the
// run at once: the long case is neither waited for nor reported, and the summary counts
// only the one reported case.
TEST(FailFastRun, WithSeveralWorkersReportsNothingAfterTheFirstFailure) {
  const SuiteRun run = run_own_cases(
      joined(kUnstable, {"--fail-fast", "--exact", "zz_fails", "zz_sleeps"}), {}, "2");
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(normalised(run.out),
            "\nrunning 2 tests\n"
            "test zz_fails ... FAILED\n"
            "\nfailures:\n\n---- zz_fails stdout ----\n"
            "\nthread 'zz_fails' (TID) panicked at own_cases.cpp:7:3:\nfailed at once\n" +
                std::string(kBacktraceNote) +
                "\n\nfailures:\n    zz_fails\n"
                "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 8 filtered "
                "out; finished in T\n\n");
}

struct TimingCase {
  const char* name;
  std::vector<std::string> arguments;
  bool timed;
  // A result in the report, with and without a time.
  const char* timed_result;
  const char* untimed_result;
};

std::ostream& operator<<(std::ostream& out, const TimingCase& c) {
  return out << c.name;
}

class TimingRun : public testing::TestWithParam<TimingCase> {};

// Cases are timed only when time reporting is asked for: in the report and in the log
// file alike.
TEST_P(TimingRun, TimesTheCasesOnlyWhenAsked) {
  const TimingCase& c = GetParam();
  const ScratchDirectory scratch("run-settings-");
  const fs::path log = scratch.path() / "x.log";
  const SuiteRun run = run_own_cases(
      joined(joined(kUnstable, c.arguments), {"--skip", "zz_", "--logfile", log.string()}));
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;

  const std::vector<std::string> timed = all_matches(run.out, c.timed_result);
  const std::vector<std::string> untimed = all_matches(run.out, c.untimed_result);
  EXPECT_EQ(timed.size(), c.timed ? kQuickCases.size() : 0u) << run.out;
  EXPECT_EQ(untimed.size(), c.timed ? 0u : kQuickCases.size()) << run.out;

  const std::string logged = read_file(log);
  const std::vector<std::string> logged_times = all_matches(logged, R"(( <\d+\.\d{3}s>)\n)");
  EXPECT_EQ(logged_times.size(), c.timed ? kQuickCases.size() : 0u) << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), kQuickCases.size()) << logged;
}

constexpr const char* kJsonTimed = R"(("event": "ok", "exec_time": [0-9.]+) \})";
constexpr const char* kJsonUntimed = R"(("event": "ok") \})";
// A case's time is never exactly zero once measured: "0" is the time of an untimed case.
constexpr const char* kJunitTimed = R"((<testcase [^>]* time="(?!0")[0-9.]+"/>))";
constexpr const char* kJunitUntimed = R"((<testcase [^>]* time="0"/>))";

INSTANTIATE_TEST_SUITE_P(
    Formats, TimingRun,
    testing::Values(TimingCase{"json", {"--format", "json"}, false, kJsonTimed, kJsonUntimed},
                    TimingCase{"json_report_time",
                               {"--format", "json", "--report-time"},
                               true,
                               kJsonTimed,
                               kJsonUntimed},
                    TimingCase{"junit", {"--format", "junit"}, false, kJunitTimed, kJunitUntimed},
                    TimingCase{"junit_ensure_time",
                               {"--format", "junit", "--ensure-time"},
                               true,
                               kJunitTimed,
                               kJunitUntimed}),
    [](const testing::TestParamInfo<TimingCase>& param_info) { return param_info.param.name; });

// A listing writes each listed case to the log file as it lists it, "test" and the name,
// into a file emptied first; what it prints stays the listing of its format.
TEST(ListingLog, WritesEachListedCaseToTheLogFile) {
  const ScratchDirectory scratch("list-log-");
  const fs::path log = scratch.path() / "list.log";
  struct Listing {
    std::vector<std::string> format;
    const char* last_case;  // how the listing shows the last case
  };
  for (const Listing& listing :
       {Listing{{}, "says_hello: test\n"},
        Listing{joined(kUnstable, {"--format", "json"}), "\"name\": \"says_hello\""}}) {
    {
      std::ofstream stale(log);
      stale << "a line of an earlier run\n";
    }
    const SuiteRun run = run_own_cases(
        joined(listing.format, {"--list", "--skip", "zz_", "--logfile", log.string()}));
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    std::string listed;
    for (const std::string& name : kQuickCases)
      listed += "test " + name + "\n";
    EXPECT_EQ(read_file(log), listed) << testing::PrintToString(listing.format);
    EXPECT_EQ(run.out.find("warning: `--logfile` is deprecated"), 0u) << run.out;
    EXPECT_NE(run.out.find(listing.last_case), std::string::npos) << run.out;
  }
}

struct ShowOutputCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* passed_output;  // how the passing case's output shows
};

std::ostream& operator<<(std::ostream& out, const ShowOutputCase& c) {
  return out << c.name;
}

class ShowOutputRun : public testing::TestWithParam<ShowOutputCase> {};

// A passed case's output is in the machine-readable report when, and only when, the run
// asks for passed cases' output.
TEST_P(ShowOutputRun, ShowsAPassedCasesOutputOnlyWhenAsked) {
  const ShowOutputCase& c = GetParam();
  for (const bool show : {false, true}) {
    std::vector<std::string> arguments = joined(joined(kUnstable, c.arguments), {"--skip", "zz_"});
    if (show) arguments.emplace_back("--show-output");
    const SuiteRun run = run_own_cases(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    EXPECT_EQ(run.out.find(c.passed_output) != std::string::npos, show)
        << "--show-output " << (show ? "given" : "not given") << ":\n"
        << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ShowOutputRun,
    testing::Values(
        ShowOutputCase{"json",
                       {"--format", "json"},
                       "{ \"type\": \"test\", \"name\": \"says_hello\", \"event\": \"ok\", "
                       "\"stdout\": \"hello from a passing case\\n\" }\n"},
        ShowOutputCase{
            "junit",
            {"--format", "junit"},
            "<testcase classname=\"integration\" name=\"says_hello\" time=\"0\">"
            "<system-out><![CDATA[hello from a passing case]]>&#xA;<![CDATA[]]></system-out>"
            "</testcase>"}),
    [](const testing::TestParamInfo<ShowOutputCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace e2e
