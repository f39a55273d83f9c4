#include "driver/background_run.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "driver/checks.hpp"
#include "driver/tool_path.hpp"
#include "platform/error_text.hpp"

namespace driver {

BackgroundRun::~BackgroundRun() {
  if (!record_ || record_->ending || std::uncaught_exceptions() == 0) return;
  // The case failed with the run still going: its output so far is read once it is ended.
  (void)kill();
  if (child_.stdout_pipe().is_open() && child_.stderr_pipe().is_open()) {
    const std::size_t finished_as = record_->finished_as;
    record_->finish(finish_run(child_, kNoInput, std::chrono::seconds(2)));
    record_->finished_as = finished_as;  // ended by the suite: not a step of the scenario
  } else {
    const platform::Result<std::int32_t> code = wait();
    record_->ending = code ? "exit status " + std::to_string(code.value())
                           : "no result: " + platform::describe_error(code.error());
  }
  record_->ending = "still running at the failure, so the suite ended it: " + *record_->ending;
}

platform::Pipe BackgroundRun::take_stdout() {
  if (record_) record_->outputs_handed_over = true;
  return std::move(child_.stdout_pipe());
}

platform::Pipe BackgroundRun::take_stderr() {
  if (record_) record_->outputs_handed_over = true;
  return std::move(child_.stderr_pipe());
}

void BackgroundRun::seen_ended(std::int32_t code) {
  if (record_ && !record_->ending) record_->ending = "exit status " + std::to_string(code);
}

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
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < deadline) {
    platform::Result<std::optional<std::int32_t>> look = poll_exit();
    if (!look || look.value()) return look;
    std::this_thread::sleep_for(interval);
  }
  // Still going: ended here, and what the kill and the wait say changes nothing of that.
  (void)kill();
  (void)wait();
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
  std::shared_ptr<RunRecord> record = record_run(request, std::nullopt, true);
  platform::Result<platform::Child> child = platform::Child::spawn(request);
  if (!child) {
    if (record) record->finish(child.error());
    return child.error();
  }
  return BackgroundRun(std::move(child).value(), std::move(record));
}

platform::Pipe BackgroundRun::expect_stdout(suite::SourcePos pos, const std::string& message) {
  platform::Pipe out = take_stdout();
  check_that(out.is_open(), pos, message);
  return out;
}

void sleep_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::error_code unknown;  // a path that cannot be looked at is not there yet
  while (!std::filesystem::exists(path, unknown) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace driver
