// The console of the test double: zarn's standard console, with what passes through it
// changed by the faults switched on. Each fault is keyed on the kind of event and the
// command the run does, never on the tool's texts.
#pragma once

#include <optional>

#include "run_state.hpp"
#include "zarn/console.hpp"

namespace zarn_double {

class FaultyConsole final : public zarn::Console {
 public:
  FaultyConsole(zarn::Console& real, RunState& run) : real_(real), run_(run) {}

  void command_named(zarn::Command command) override;
  std::optional<int> command_starting(const zarn::Args& args) override;
  std::optional<int> reached(zarn::Step step) override;

  void say(zarn::Stream stream, zarn::LineKind kind, std::string_view text) override;
  void say_about(zarn::Stream stream, zarn::LineKind kind, std::string_view token,
                 std::string_view id, std::string_view rest) override;
  void print_message(const zarn::Message& message, zarn::Arrival arrival,
                     std::string_view text) override;
  bool output_is_terminal() override { return real_.output_is_terminal(); }
  void flush() override { real_.flush(); }
  std::string read_body(std::size_t limit) override { return real_.read_body(limit); }

  void mark_work_committed() override { real_.mark_work_committed(); }
  int exit_status(const zarn::Args& args, int exit_code) override;
  zarn::FailureReport failure(const zarn::CommandError& error) override;
  int exit_code_after_flush(int exit_code) override {
    return real_.exit_code_after_flush(exit_code);
  }

 private:
  bool running(zarn::Command command) const { return run_.running(command); }

  zarn::Console& real_;
  RunState& run_;
};

}  // namespace zarn_double
