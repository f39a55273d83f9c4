// The world of the test double: the real one, with what passes through it changed by the
// faults switched on. Each fault is keyed on the kind of event and the command the run
// does, never on the tool's texts.
#pragma once

#include <optional>

#include "zarn/world.hpp"

namespace zarn_double {

class FaultyWorld final : public zarn::World {
 public:
  explicit FaultyWorld(zarn::World& real) : real_(real) {}

  void command_named(zarn::Command command) override;
  std::optional<int> command_starting() override;
  void reached(zarn::Step step) override;

  void say(zarn::Stream stream, zarn::LineKind kind, std::string_view text) override;
  void print_message(const zarn::Message& message, zarn::Arrival arrival,
                     std::string_view text) override;
  void flush() override;

  void wake(const std::filesystem::path& perch) override;
  void mark_ready(const std::filesystem::path& directory) override;
  zarn::os::FileRead read_claimed(const zarn::ClaimedMessage& claimed, std::size_t head) override;
  void remove_handed_out(const std::filesystem::path& file) override;

  int exit_status(const zarn::Args& args, int exit_code) override;
  zarn::FailureReport failure(const zarn::CommandError& error) override;

 private:
  bool running(zarn::Command command) const { return command_ == command; }

  zarn::World& real_;
  std::optional<zarn::Command> command_;  // once the command line has named it
};

}  // namespace zarn_double
