#include "tool_command.hpp"

#include "driver/tool_path.hpp"

namespace driver {

ToolCommand& ToolCommand::arg(std::string argument) {
  request_.arguments.push_back(std::move(argument));
  return *this;
}

ToolCommand& ToolCommand::set_env(std::string name, std::string value) {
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
  std::error_code error;
  std::optional<platform::Child> child = platform::Child::spawn(request_, error);
  if (!child) return error;
  const platform::Child::Output output =
      child->communicate(input_, std::chrono::steady_clock::time_point::max(), kDrainAfterExit);
  const platform::ExitStatus status = child->wait(error);
  if (error) return error;
  return ToolOutput{status.code, output.out, output.err};
}

std::vector<platform::EnvChange> home_environment(const std::filesystem::path& home) {
  return {{"HOME", home.string()},
          {"USERPROFILE", home.string()},
          {"QMR_HOME", (home / ".qmr").string()}};
}

ToolCommand tool_command(const std::filesystem::path& home) {
  ToolCommand command(kZarnExePath);
  for (platform::EnvChange& change : home_environment(home)) {
    command.set_env(std::move(change.name), std::move(*change.value));
  }
  return command;
}

}  // namespace driver
