/*
 * Runs the tool as a child process beside the scenario and keeps the transcript's record of how
 * the run ended. start_background_tool makes the record, spawns the child and joins the two in a
 * BackgroundRun; the record may be null, so each use of it is guarded. Looking and waiting go to
 * the child and note an exit code they see in the record. A record without an ending is what makes
 * the destructor pass the child on to the end of the case.
 */
#include "driver/background_run.hpp"

#include <system_error>
#include <thread>

#include "driver/checks.hpp"
#include "driver/tool_path.hpp"
#include "harness/run/case_context.hpp"
#include "platform/error_text.hpp"

namespace driver {

namespace {

// A recorded run still going at the end of a failed case: its output so far is read once
// it is ended.
void end_at_the_failure(platform::Child& child, RunRecord& record) {
  (void)child.kill();
  // finish_run needs both pipes, so once the scenario has taken either one, only the exit status
  // can still be recorded.
  if (child.stdout_pipe().is_open() && child.stderr_pipe().is_open()) {
    const std::size_t finished_as = record.finished_as;
    record.finish(finish_run(child, kNoInput, std::chrono::seconds(2)));
    record.finished_as = finished_as;  // ended by the suite: not a step of the scenario
  } else {
    const platform::Result<platform::ExitStatus> status = child.wait();
    record.ending = status ? "exit status " + std::to_string(status.value().code)
                           : "no result: " + platform::describe_error(status.error());
  }
  // Dereferences the ending, so both branches above must have set it. Exit code 1 in the second
  // branch gives "still running at the failure, so the suite ended it: exit status 1".
  record.ending = "still running at the failure, so the suite ended it: " + *record.ending;
}

}  // namespace

// A moved-from run has a null record and returns at once, so only the object that now holds the
// child registers the action.
BackgroundRun::~BackgroundRun() {
  if (!record_ || record_->ending) return;
  // The child goes with the action: a case that passed ends it when the action is done.
  suite::at_case_end([child = std::make_shared<platform::Child>(std::move(child_)),
                      record = record_](const suite::CaseEnd& end) {
    if (end.failed) end_at_the_failure(*child, *record);
  });
}

platform::Pipe BackgroundRun::take_stdout() {
  if (record_) record_->outputs_handed_over = true;
  return std::move(child_.stdout_pipe());
}

platform::Pipe BackgroundRun::take_stderr() {
  if (record_) record_->outputs_handed_over = true;
  return std::move(child_.stderr_pipe());
}

// The first ending noted stays: after poll_exit has seen the exit, a later wait() changes nothing
// in the record.
void BackgroundRun::seen_ended(std::int32_t code) {
  if (record_ && !record_->ending) record_->ending = "exit status " + std::to_string(code);
}

// Callers must test two levels: an error means the look failed, while a success holding an empty
// optional means the run is still going.
platform::Result<std::optional<std::int32_t>> BackgroundRun::poll_exit() {
  const platform::Result<std::optional<platform::ExitStatus>> status = child_.try_wait();
  if (!status) return status.error();
  if (status.value()) {
    seen_ended(status.value()->code);
    return std::optional<std::int32_t>(status.value()->code);
  }
  return std::optional<std::int32_t>();
}

platform::Result<std::optional<std::int32_t>> BackgroundRun::exit_within(
    std::chrono::steady_clock::duration window, std::chrono::milliseconds interval) {
  // With a window of 100 ms and an interval of 30 ms, looks come at about 0, 30, 60 and 90 ms, and
  // the kill at about 120 ms, after the last sleep. A window of zero gives no look at all.
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < deadline) {
    platform::Result<std::optional<std::int32_t>> look = poll_exit();
    if (!look || look.value()) return look;
    std::this_thread::sleep_for(interval);
  }
  // Still going: ended here, and what the kill and the wait say changes nothing of that.
  (void)kill();
  (void)wait();
  // Assigned directly, not through seen_ended: wait() has just noted the exit status left by the
  // kill, and that must be replaced.
  if (record_) record_->ending = "still running at the end of its window, so the suite ended it";
  return std::optional<std::int32_t>();
}

platform::Result<std::int32_t> BackgroundRun::wait() {
  const platform::Result<platform::ExitStatus> status = child_.wait();
  if (!status) return status.error();
  seen_ended(status.value().code);
  return status.value().code;
}

RunResult BackgroundRun::wait_for_output() && {
  RunResult result = finish_run(child_, kNoInput, kBackgroundRunLimit);
  if (record_) record_->finish(result);
  return result;
}

Checked<BackgroundRun> start_background_tool(const std::filesystem::path& home,
                                             const std::vector<std::string>& arguments) {
  const platform::SpawnRequest request{.program = kZarnExePath,
                                       .arguments = arguments,
                                       .environment = home_environment(home),
                                       .inherit_stdin = true};
  // Recorded before the spawn, so a tool that cannot start still has an entry, finished with the
  // error.
  std::shared_ptr<RunRecord> record = record_run(request, std::nullopt, true);
  platform::Result<platform::Child> child = platform::Child::spawn(request);
  if (!child) {
    if (record) record->finish(child.error());
    return child.error();
  }
  return BackgroundRun(std::move(child).value(), std::move(record));
}

// A second call fails with the message, since the first has moved the pipe out.
platform::Pipe BackgroundRun::expect_stdout(suite::SourcePos pos, const std::string& message) {
  platform::Pipe out = take_stdout();
  check_that(out.is_open(), pos, message);
  return out;
}

// Takes standard error too, even if the watch then fails to start, so it cannot be taken again
// afterwards.
Checked<OutputWatch> BackgroundRun::watch_output(platform::Pipe out) {
  Checked<OutputWatch> watch = OutputWatch::start(std::move(out), take_stderr());
  if (watch && record_) record_->read_by_the_scenario = watch.value().lines();
  return watch;
}

void sleep_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The path is looked at before the clock, so even a limit of zero gives one look.
void wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::error_code unknown;  // a path that cannot be looked at is not there yet
  while (!std::filesystem::exists(path, unknown) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace driver
