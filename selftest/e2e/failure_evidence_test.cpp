// What a failed case leaves for the developer of the tool when asked: the transcript of its
// runs after its failure report (SUITE_TOOL_TRANSCRIPT), and its sandbox home, named once
// at the end of the run (SUITE_KEEP_FAILED_HOMES). Unset or "0", a run is the default one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/dirs.hpp"
#include "platform/process.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A private temporary directory for the run's homes, removed with what is left in it.
class PrivateTmp {
 public:
  PrivateTmp() {
    platform::Result<fs::path> made =
        platform::make_private_directory(platform::temp_directory(), "evidence-");
    if (!made) throw std::runtime_error(made.error().message());
    path_ = std::move(made).value();
  }
  PrivateTmp(const PrivateTmp&) = delete;
  PrivateTmp& operator=(const PrivateTmp&) = delete;
  PrivateTmp(PrivateTmp&&) = delete;
  PrivateTmp& operator=(PrivateTmp&&) = delete;
  ~PrivateTmp() { (void)platform::remove_tree(path_); }

  const fs::path& path() const { return path_; }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(path_))
      found.push_back(entry.path());
    return found;
  }

 private:
  fs::path path_;
};

// native_setup fails (its setup exits 1), native_stop_all passes.
SuiteRun run_two(const PrivateTmp& tmp, std::vector<platform::EnvChange> settings) {
  return run_suite_executable(kSuiteWithDouble, {.faults = "setup_exit_1",
                                                 .tmpdir = tmp.path().string(),
                                                 .arguments = {"--exact", "--show-output",
                                                               "native_setup", "native_stop_all"},
                                                 .environment = std::move(settings)});
}

std::string setup_transcript(const std::string& home, const std::string& fresh) {
  const std::string tool = kDouble;
  return "\n---- the tool runs of this case, in order ----\n"
         "run 1: \"" +
         tool +
         "\" \"setup\" \"testid\"\n"
         "  environment: HOME=\"" +
         home + "\", USERPROFILE=\"" + home + "\", QMR_HOME=\"" + home +
         "/.qmr\"\n"
         "  stdin: none (closed at once)\n"
         "  ended: exit status 1\n"
         "  stdout: \"\"\n"
         "  stderr: \"READY:testid\\n\"\n"
         "replay every run of the case by hand (a POSIX shell), from its home as it was before "
         "its first run:\n"
         "  R='" +
         home + "'.replay.$$ && mkdir \"$R\" && cp -R '" + fresh +
         "' \"$R/home\" && h=\"$R/home\"\n"
         "  HOME=\"$h\" USERPROFILE=\"$h\" QMR_HOME=\"$h\"'/.qmr' '" +
         tool +
         "' 'setup' 'testid' < /dev/null; echo \"run 1: exit status $?\"\n"
         "rerun the failing step by hand:\n"
         "  HOME='" +
         home + "' USERPROFILE='" + home + "' QMR_HOME='" + home + "/.qmr' '" + tool +
         "' 'setup' 'testid' < /dev/null\n";
}

std::string captured_output(const SuiteRun& run, const std::string& name) {
  for (const FailureBlocks::Output& output : failure_blocks(run.out).outputs) {
    if (output.name == name) return output.text;
  }
  return "(no output block of " + name + ")";
}

// What the transcript's last line, the rerun of the failing step, does when run by hand
// with `sh` against the double with `fault`: its exit status (nothing when the shell did not
// start or end) and its standard error.
struct RerunByHand {
  std::optional<int> status;
  std::string err;
};
RerunByHand rerun_by_hand(const std::string& transcript, const char* fault) {
  const std::size_t rerun = transcript.rfind("\n  ");
  if (rerun == std::string::npos) return {.status = std::nullopt, .err = "(no rerun line)"};
  platform::Result<platform::Child> shell =
      platform::Child::spawn({.program = "/bin/sh",
                              .arguments = {"-c", transcript.substr(rerun + 3)},
                              .environment = {{"ZARN_DOUBLE_FAULT", fault}}});
  if (!shell) return {.status = std::nullopt, .err = "(the shell did not start)"};
  const platform::Child::Output again = shell.value().communicate(
      std::nullopt, std::chrono::steady_clock::now() + std::chrono::seconds(30),
      std::chrono::seconds(2));
  const platform::Result<platform::ExitStatus> status = shell.value().wait();
  if (!status) return {.status = std::nullopt, .err = again.err};
  return {.status = status.value().code, .err = again.err};
}

TEST(FailureEvidence, AFailedCaseGetsItsTranscriptAndKeepsItsHomeForTheRerunLine) {
  const PrivateTmp tmp;
  const SuiteRun run =
      run_two(tmp, {{"SUITE_TOOL_TRANSCRIPT", "1"}, {"SUITE_KEEP_FAILED_HOMES", "yes"}});
  EXPECT_EQ(run.exit_code, 101);

  // Only the failed case's home is left, and beside it the copy of it made before its
  // first run, from which the replay starts: both named once at the end.
  std::vector<fs::path> left = tmp.entries();
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 2u) << run.err;
  const std::string home = left.front().string();
  const std::string fresh = left.back().string();
  EXPECT_EQ(fresh.rfind(home + ".fresh-", 0), 0u) << fresh;
  EXPECT_TRUE(fs::exists(left.front() / ".qmr/zarnery/testid/ready"));
  EXPECT_FALSE(fs::exists(left.back() / ".qmr/zarnery/testid/ready"));
  EXPECT_EQ(run.err, "note: kept the sandbox home of native_setup: " + home +
                         "\nnote: kept the home of native_setup as it was before its first run: " +
                         fresh + "\n");

  EXPECT_EQ(normalised(captured_output(run, "native_setup")),
            failure_report("native_setup", 172, 5,
                           "assertion `left == right` failed: setup should exit 0\n  left: 1\n "
                           "right: 0") +
                std::string(kBacktraceNote) + setup_transcript(home, fresh));
  // A passing case shows its captured output without any transcript.
  EXPECT_EQ(run.out.find("---- native_stop_all stdout ----\n\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("the tool runs of this case"),
            run.out.rfind("the tool runs of this case"));

  // The rerun line, run by hand in the kept home, fails as the scenario's run did.
  const std::string transcript = captured_output(run, "native_setup");
  const RerunByHand again = rerun_by_hand(transcript, "setup_exit_1");
  EXPECT_EQ(again.status, std::optional<int>(1)) << again.err;
  EXPECT_EQ(again.err, "READY:testid\n");
}

// A case that passes its checks but not its time limit has failed: its home is kept and
// its transcript follows its output, as for a failed check.
TEST(FailureEvidence, ATimeLimitFailureKeepsItsEvidence) {
  const PrivateTmp tmp;
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble,
      {.faults = "",
       .tmpdir = tmp.path().string(),
       .arguments = {"-Z", "unstable-options", "--exact", "--ensure-time", "native_stop_all"},
       .environment = {{"SUITE_TOOL_TRANSCRIPT", "1"},
                       {"SUITE_KEEP_FAILED_HOMES", "1"},
                       {"SUITE_TEST_TIME_INTEGRATION", "0,0"},
                       {"SUITE_UNSTABLE_OVERRIDE", "1"}}});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.out.find("test native_stop_all ... FAILED (time limit exceeded)"),
            std::string::npos)
      << run.out;
  std::vector<fs::path> left = tmp.entries();
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 2u) << run.err;
  EXPECT_EQ(run.err, "note: kept the sandbox home of native_stop_all: " + left.front().string() +
                         "\nnote: kept the home of native_stop_all as it was before its first "
                         "run: " +
                         left.back().string() + "\n");
  // The block of the time-limit failures holds its output.
  const std::size_t block =
      run.out.find("failures (time limit exceeded):\n\n---- native_stop_all stdout ----\n");
  ASSERT_NE(block, std::string::npos) << run.out;
  const std::string text = run.out.substr(block);
  EXPECT_NE(text.find("---- the tool runs of this case, in order ----\nrun 1: \"" +
                      std::string(kDouble) + "\" \"stop\" \"--all\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("rerun the failing step by hand:\n  HOME="), std::string::npos) << text;
}

// A list scenario's perch names the suite as its owner, which has ended by the time the
// rerun line runs: the line names its own shell instead, so the tool sees the perch alive
// and gives the answer of the run it repeats.
TEST(FailureEvidence, AListRerunKeepsThePerchOwnerAlive) {
  const PrivateTmp tmp;
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble,
      {.faults = "list_terse_pending",
       .tmpdir = tmp.path().string(),
       .arguments = {"--exact", "native_list_one_default_terse"},
       .environment = {{"SUITE_TOOL_TRANSCRIPT", "1"}, {"SUITE_KEEP_FAILED_HOMES", "1"}}});
  EXPECT_EQ(run.exit_code, 101);
  const std::string transcript = captured_output(run, "native_list_one_default_terse");
  EXPECT_NE(transcript.find("  stderr: \"ACTIVE:listone pending=0\\n\""), std::string::npos)
      << transcript;
  const RerunByHand again = rerun_by_hand(transcript, "list_terse_pending");
  EXPECT_EQ(again.status, std::optional<int>(0)) << again.err;
  EXPECT_EQ(again.err, "ACTIVE:listone pending=0\n");
}

// The deferred scenario reads its poller's output itself: the transcript shows what it
// read, in order, each line with the moment it came relative to the runs.
TEST(FailureEvidence, TheDeferredScenarioShowsWhatItRead) {
  const PrivateTmp tmp;
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble, {.faults = "deferred_wakes",
                         .tmpdir = tmp.path().string(),
                         .arguments = {"--exact", "deferred_send_does_not_wake_idle_poll"},
                         .environment = {{"SUITE_TOOL_TRANSCRIPT", "1"}}});
  EXPECT_EQ(run.exit_code, 101);
  const std::string text = captured_output(run, "deferred_send_does_not_wake_idle_poll");
  EXPECT_TRUE(std::regex_search(
      text, std::regex("run 1: [^\n]* \"poll\" \"parent\" \"--setup\" \"--once\"\n"
                       "(  [^\n]*\n){3}"
                       "  stdout: read by the scenario itself, line by line:\n"
                       "    \"DEFERRED_NOTICE\\\\n\", [0-9]+\\.[0-9]{3} s after run 2 started\n")))
      << text;
}

// A backtrace names the scenario's function and the file and line of its failed check,
// from the line tables the build writes.
TEST(FailureEvidence, ABacktraceNamesTheScenarioAndItsLine) {
  const PrivateTmp tmp;
  const SuiteRun run =
      run_suite_executable(kSuiteWithDouble, {.faults = "deliver_missing_exit_2",
                                              .tmpdir = tmp.path().string(),
                                              .arguments = {"--exact", "native_deliver_no_target"},
                                              .environment = {{"SUITE_BACKTRACE", "1"}}});
  EXPECT_EQ(run.exit_code, 101);
  const std::string text = captured_output(run, "native_deliver_no_target");
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\n  [0-9]+: \\(anonymous namespace\\)::native_deliver_no_target\\(\\)\n"
                       " +at [^\n]*tests/native_zarn\\.cpp:290\n")))
      << text;
}

// Unset or "0": no transcript, no home left, nothing on standard error.
TEST(FailureEvidence, OffLeavesTheDefaultRun) {
  const PrivateTmp tmp;
  const SuiteRun plain = run_two(tmp, {});
  for (const char* off : std::vector<const char*>{"0", nullptr}) {
    std::vector<platform::EnvChange> settings;
    if (off != nullptr)
      settings = {{"SUITE_TOOL_TRANSCRIPT", off}, {"SUITE_KEEP_FAILED_HOMES", off}};
    const SuiteRun run = run_two(tmp, settings);
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(with_result_lines_sorted(normalised(run.out)),
              with_result_lines_sorted(normalised(plain.out)));
    EXPECT_EQ(run.out.find("the tool runs of this case"), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(tmp.entries().empty());
  }
}

// A background run: what it printed and how it ended, and the failing step is the run the
// scenario finished last (the poller), not the delivery made meanwhile.
TEST(FailureEvidence, ABackgroundRunIsShownAndCanBeTheFailingStep) {
  const PrivateTmp tmp;
  const SuiteRun run =
      run_suite_executable(kSuiteWithDouble, {.faults = "poll_silent",
                                              .tmpdir = tmp.path().string(),
                                              .arguments = {"--exact", "native_poll_and_deliver"},
                                              .environment = {{"SUITE_TOOL_TRANSCRIPT", "1"}}});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_TRUE(tmp.entries().empty()) << "a home is kept only when asked";
  const std::string text = captured_output(run, "native_poll_and_deliver");
  const std::string tool = kDouble;
  EXPECT_NE(text.find("run 1: \"" + tool +
                      "\" \"poll\" \"p2ptest\" \"--setup\" \"--once\"\n"
                      "  environment: HOME="),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  stdin: the suite's own (a background run)\n  ended: exit status 0\n"
                      "  stdout: \"\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("run 2: \"" + tool + "\" \"deliver\" \"p2ptest\" \"sender\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  stdin: \"hello via tcp\\n\"\n"), std::string::npos) << text;
  const std::size_t rerun = text.find("rerun the failing step by hand:\n  ");
  ASSERT_NE(rerun, std::string::npos) << text;
  EXPECT_TRUE(
      std::regex_search(text.substr(rerun), std::regex("'poll' 'p2ptest' '--setup' '--once'\n$")))
      << text.substr(rerun);
}

// A run that removes a variable shows it removed, not set empty, and its rerun line unsets
// it, whatever the suite's own environment holds.
TEST(FailureEvidence, AVariableTheRunRemovesIsShownRemoved) {
  const PrivateTmp tmp;
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble, {.faults = "resolution_exit_2",
                         .tmpdir = tmp.path().string(),
                         .arguments = {"--exact", "native_reply_without_my_id_resolution_error"},
                         .environment = {{"ZARN_SESSION_ID", "a-session-of-the-caller"},
                                         {"SUITE_TOOL_TRANSCRIPT", "1"}}});
  EXPECT_EQ(run.exit_code, 101);
  const std::string text = captured_output(run, "native_reply_without_my_id_resolution_error");
  const std::regex home_of_run("  environment: HOME=\"([^\"]+)\"");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, home_of_run)) << text;
  const std::string home = found[1];
  EXPECT_NE(text.find("  environment: HOME=\"" + home + "\", USERPROFILE=\"" + home +
                      "\", QMR_HOME=\"" + home + "/.qmr\", ZARN_SESSION_ID removed\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("rerun the failing step by hand:\n  (unset ZARN_SESSION_ID; printf "
                      "'reply body\\012' | HOME='" +
                      home + "' USERPROFILE='" + home + "' QMR_HOME='" + home + "/.qmr' '" +
                      std::string(kDouble) + "' 'reply' 'sometarget')\n"),
            std::string::npos)
      << text;
}

// A foreground step that fails while a background run still runs is the failing step: the
// poller the suite ends afterwards is not.
TEST(FailureEvidence, TheFailedStepIsRerunNotTheBackgroundRunEndedAfterIt) {
  const PrivateTmp tmp;
  const SuiteRun run =
      run_suite_executable(kSuiteWithDouble, {.faults = "sent_on_stdout",
                                              .tmpdir = tmp.path().string(),
                                              .arguments = {"--exact", "native_poll_and_deliver"},
                                              .environment = {{"SUITE_TOOL_TRANSCRIPT", "1"}}});
  EXPECT_EQ(run.exit_code, 101);
  const std::string text = captured_output(run, "native_poll_and_deliver");
  EXPECT_NE(text.find("panicked at " + std::string(kScenarioSource) + ":436:5:\n"),
            std::string::npos)
      << text;
  const std::size_t rerun = text.find("rerun the failing step by hand:\n  ");
  ASSERT_NE(rerun, std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text.substr(rerun),
                                std::regex("^rerun the failing step by hand:\n  printf 'hello "
                                           "via tcp\\\\012' \\| .* 'deliver' 'p2ptest' "
                                           "'sender'\n$")))
      << text.substr(rerun);
}

}  // namespace
}  // namespace e2e
