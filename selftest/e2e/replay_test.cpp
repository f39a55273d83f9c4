// The replay a failed case's transcript ends with (SUITE_TOOL_TRANSCRIPT with
// SUITE_KEEP_FAILED_HOMES): run by a POSIX shell against the same fault of the test double,
// it gives the failure again; against the bundled zarn, the output the scenario expects.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "scratch_directory.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

struct ReplayRow {
  const char* scenario;
  const char* fault;
  // In the replay's output against the fault (empty: only the sign of a pass is missing).
  std::string failure_shows;
  // In the replay's output against the bundled zarn, and not against the fault.
  std::string pass_shows;
};

void PrintTo(const ReplayRow& row, std::ostream* out) {
  *out << row.scenario;
}

constexpr std::string_view kReplayHeading =
    "replay every run of the case by hand (a POSIX shell), from its home as it was before its "
    "first run:\n";

// The replay's lines, without the indent they have in the transcript.
std::string replay_of(const std::string& transcript) {
  const std::size_t heading = transcript.find(kReplayHeading);
  const std::size_t end = transcript.find("rerun the failing step by hand:\n");
  if (heading == std::string::npos || end == std::string::npos || end < heading) return {};
  std::string script;
  for (std::size_t from = heading + kReplayHeading.size(); from < end;) {
    const std::size_t line_end = transcript.find('\n', from);
    script += transcript.substr(from + 2, line_end + 1 - (from + 2));
    from = line_end + 1;
  }
  return script;
}

// Both streams of `sh -c script`, one after the other, with ZARN_DOUBLE_FAULT set to `fault` (none
// when empty).
std::string run_replay(const std::string& script, const std::string& fault) {
  std::vector<platform::EnvChange> environment = {{"ZARN_DOUBLE_FAULT", std::nullopt}};
  if (!fault.empty()) environment = {{"ZARN_DOUBLE_FAULT", fault}};
  platform::Result<platform::Child> shell = platform::Child::spawn(
      {.program = "/bin/sh", .arguments = {"-c", script}, .environment = environment});
  if (!shell) return "(the shell did not start)";
  const platform::Child::Output output = shell.value().communicate(
      std::nullopt, std::chrono::steady_clock::now() + std::chrono::seconds(60),
      std::chrono::seconds(2));
  if (output.timed_out) return "(the replay still ran after 60 s)";  // its group is ended
  (void)shell.value().wait();
  return "stdout:\n" + output.out + "stderr:\n" + output.err;
}

std::string with_tool_replaced(std::string script, const std::string& from, const std::string& to) {
  for (std::size_t at = script.find(from); at != std::string::npos;
       at = script.find(from, at + to.size()))
    script.replace(at, from.size(), to);
  return script;
}

class FailureEvidenceReplay : public testing::TestWithParam<ReplayRow> {};

TEST_P(FailureEvidenceReplay, GivesTheFailureAgainstTheFaultAndPassesAgainstTheBundledTool) {
  const ReplayRow& row = GetParam();
  const selftest::ScratchDirectory tmp("replay-");
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble,
      {.faults = row.fault,
       .tmpdir = tmp.path().string(),
       .arguments = {"--exact", row.scenario},
       .environment = {{"SUITE_TOOL_TRANSCRIPT", "1"}, {"SUITE_KEEP_FAILED_HOMES", "1"}}});
  ASSERT_EQ(run.exit_code, 101) << run.out;
  const std::string script = replay_of(run.out);
  ASSERT_FALSE(script.empty()) << run.out;

  const std::string again = run_replay(script, row.fault);
  EXPECT_NE(again.find(row.failure_shows), std::string::npos) << script << again;
  EXPECT_EQ(again.find(row.pass_shows), std::string::npos) << script << again;
#ifdef E2E_BUNDLED_ZARN
  const std::string passed =
      run_replay(with_tool_replaced(script, "'" + std::string(kDouble) + "'",
                                    "'" + std::string(E2E_BUNDLED_ZARN) + "'"),
                 "");
  EXPECT_NE(passed.find(row.pass_shows), std::string::npos) << script << passed;
  if (!row.failure_shows.empty()) {
    EXPECT_EQ(passed.find(row.failure_shows), std::string::npos) << script << passed;
  }
#endif
}

// One row for each scenario, each with a fault of the double that fails it. The replay's
// output is "stdout:\n<its standard output>stderr:\n<its standard error>".
const std::string kNoIdentity = "stderr:\nCould not determine your perch";
std::string exit_status(int run, int status) {
  return "run " + std::to_string(run) + ": exit status " + std::to_string(status) + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailureEvidenceReplay,
    testing::Values(
        // The deferred message wakes the poller, which the scenario read from its output.
        ReplayRow{"deferred_send_does_not_wake_idle_poll", "deferred_wakes",
                  "---- run 1 stdout ----\nDEFERRED_NOTICE\n",
                  "---- run 1 stdout ----\n---- run 1 stderr ----\n"},
        ReplayRow{"native_cleanup_session_empty", "cleanup_exit_1", exit_status(1, 1),
                  exit_status(1, 0)},
        ReplayRow{"native_deliver", "deliver_exit_2", exit_status(2, 2), exit_status(2, 0)},
        ReplayRow{"native_deliver_no_target", "deliver_missing_silent", "", "NO_PERCH:nosuchid\n"},
        ReplayRow{"native_deliver_with_both_args_backward_compat", "deliver_exit_2",
                  exit_status(2, 2), exit_status(2, 0)},
        ReplayRow{"native_deliver_without_from_arg_resolution_error", "resolution_exit_2",
                  exit_status(2, 2), exit_status(2, 1)},
        ReplayRow{"native_list_empty", "list_hint_short", "No online listeners.\n",
                  "No online listeners. Pass --all to include offline.\n"},
        // The perch's owner is the replay's shell, alive: the perch is listed.
        ReplayRow{"native_list_one_default_terse", "list_terse_pending",
                  "ACTIVE:listone pending=0\n", "ACTIVE:listone\n"},
        ReplayRow{"native_list_one_verbose_full", "list_verbose_no_pending", "ACTIVE:listvb\n",
                  "ACTIVE:listvb pending=0\n"},
        ReplayRow{"native_live_commune_with_explicit_id", "live_capitalised_usage",
                  "Usage: zarn live <command>\n", "stderr:\nREADY:communer\nCOMMUNED:0\n"},
        ReplayRow{"native_live_commune_without_self_id_resolution_error", "live_lowercase_usage",
                  "usage: zarn live <command>\n", kNoIdentity},
        ReplayRow{"native_live_psyche_download_without_self_id_resolution_error",
                  "resolution_silent", "zarn: no identity\n", kNoIdentity},
        ReplayRow{"native_live_signoff_with_true_as_first_arg", "signoff_rejects_true",
                  "Usage: zarn <command>", kNoIdentity},
        // The poller prints nothing: its output file stays empty.
        ReplayRow{"native_poll_and_deliver", "poll_silent",
                  "---- run 1 stdout ----\n---- run 1 stderr ----\n",
                  "---- run 1 stdout ----\nhello via tcp\n__REPLY_TO__:sender\n"},
        ReplayRow{"native_reboot_without_id_resolution_error", "resolution_silent",
                  "zarn: no identity\n", kNoIdentity},
        ReplayRow{"native_reply", "reply_silent", "", "REPLIED:target\n"},
        ReplayRow{"native_reply_without_my_id_resolution_error", "resolution_silent",
                  "zarn: no identity\n", kNoIdentity},
        ReplayRow{"native_send_without_from_resolution_error", "resolution_silent",
                  "zarn: no identity\n", kNoIdentity},
        ReplayRow{"native_session_resume_empty", "resume_exit_1", exit_status(1, 1),
                  exit_status(1, 0)},
        ReplayRow{"native_session_resume_skip_worker", "resume_lists_worker", "testbird-w1\n",
                  "testbird\n" + exit_status(1, 0)},
        ReplayRow{"native_setup", "setup_exit_1", exit_status(1, 1), exit_status(1, 0)},
        // The poller started after the delivery prints nothing of the spooled message.
        ReplayRow{"native_spool_fallback", "poll_silent",
                  "---- run 3 stdout ----\n---- run 3 stderr ----\n",
                  "---- run 3 stdout ----\nspooled message\n__REPLY_TO__:sender2\n"},
        ReplayRow{"native_stop_all", "stop_all_exit_1", exit_status(1, 1), exit_status(1, 0)},
        ReplayRow{"native_stop_nonexistent", "stopped_on_stdout", "stdout:\nSTOPPED:nosuchid\n",
                  "stderr:\nSTOPPED:nosuchid\n"}),
    [](const testing::TestParamInfo<ReplayRow>& row) { return std::string(row.param.scenario); });

}  // namespace
}  // namespace e2e
