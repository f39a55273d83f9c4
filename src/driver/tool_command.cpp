/*
 * Builds a tool invocation and runs it to its end. The setters collect a spawn request and an
 * optional input; run() opens a transcript record, spawns the child, passes it to finish_run and
 * stores the result in the record. A failed start, a timeout and a failed wait all come back as
 * the error side of RunResult, while a nonzero exit code is still a result.
 */
#include "driver/tool_command.hpp"

#include "driver/output_bound.hpp"
#include "driver/tool_path.hpp"
#include "driver/transcript.hpp"

namespace driver {
namespace {

class LimitErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "run limit"; }
  // The code is the limit in seconds.
  std::string message(int seconds) const override {
    return "still running after " + std::to_string(seconds) + " s, so it was ended";
  }
};

}  // namespace

std::error_code still_running_at(std::chrono::seconds limit) {
  // Static because an error_code keeps only a pointer to its category, which must outlive every
  // code returned.
  static const LimitErrors kCategory;
  return {static_cast<int>(limit.count()), kCategory};
}

RunResult finish_run(platform::Child& child, std::optional<std::string_view> input,
                     std::chrono::seconds limit) {
  // The limit becomes a fixed deadline here, so feeding the input and reading the outputs share
  // one allowance.
  platform::Child::Output output = child.communicate(
      input, std::chrono::steady_clock::now() + limit, kDrainAfterExit, kOutputBound);
  // A kill that fails changes nothing of what is reported: the run's own error says what
  // went wrong, and the Child ends its group once more when it is destroyed.
  if (output.timed_out) {
    (void)child.kill();
    return still_running_at(limit);
  }
  if (output.wait_error) {
    (void)child.kill();
    return output.wait_error;
  }
  // Reached only when communicate met neither the deadline nor a wait error.
  const platform::Result<platform::ExitStatus> status = child.wait();
  if (!status) return status.error();
  // A stream that passed the bound ended the tool; its text says what is missing.
  if (output.out_left_out > 0) output.out += left_out_note(output.out_left_out);
  if (output.err_left_out > 0) output.err += left_out_note(output.err_left_out);
  return ToolOutput{status.value().code, status.value().signal, std::move(output.out),
                    std::move(output.err)};
}

ToolCommand& ToolCommand::arg(std::string argument) {
  request_.arguments.push_back(std::move(argument));
  return *this;
}

ToolCommand& ToolCommand::set_env(std::string name, std::string value) {
  // Appended without looking for an earlier change of the same name, so the order of calls is
  // kept.
  request_.environment.push_back({std::move(name), std::move(value)});
  return *this;
}

ToolCommand& ToolCommand::remove_env(std::string name) {
  request_.environment.push_back({std::move(name), std::nullopt});
  return *this;
}

ToolCommand& ToolCommand::stdin_bytes(std::string bytes) {
  input_ = std::move(bytes);
  return *this;
}

RunResult ToolCommand::run() const {
  // Recorded before the start, so a tool that cannot be started is in the transcript too. The
  // record is null when no case is being recorded.
  const std::shared_ptr<RunRecord> record = record_run(request_, input_, false);
  RunResult result = run_unrecorded();
  if (record) record->finish(result);
  return result;
}

RunResult ToolCommand::run_unrecorded() const {
  platform::Result<platform::Child> child = platform::Child::spawn(request_);
  if (!child) return child.error();
  return finish_run(child.value(), input_, kRunLimit);
}

std::vector<platform::EnvChange> home_environment(const std::filesystem::path& home) {
  return {{"HOME", home.string()},
          {"USERPROFILE", home.string()},
          {"QMR_HOME", (home / ".qmr").string()}};
}

ToolCommand tool_command(const std::filesystem::path& home) {
  ToolCommand command(kZarnExePath);
  for (platform::EnvChange& change : home_environment(home)) {
    // The dereference relies on home_environment giving each of its changes a value.
    command.set_env(std::move(change.name), std::move(*change.value));
  }
  return command;
}

}  // namespace driver
