// The console zarn runs with: its own standard streams, every write checked, so that a
// command whose output did not get out does not report success, and poll does not let go of
// a message that was never written.
#pragma once

#include "zarn/console.hpp"

namespace zarn {

class StandardConsole final : public Console {
 public:
  void command_named(Command) override {}
  std::optional<int> command_starting(const Args&) override { return std::nullopt; }
  std::optional<int> reached(Step) override { return std::nullopt; }

  void say(Stream stream, LineKind kind, std::string_view text) override;
  void say_about(Stream stream, LineKind kind, std::string_view token, std::string_view id,
                 std::string_view rest) override;
  void print_message(const Message& message, Arrival arrival, std::string_view text) override;
  bool output_is_terminal() override;
  void flush() override;
  std::string read_body(std::size_t limit) override;

  void mark_work_committed() override { work_committed_ = true; }
  int exit_status(const Args&, int exit_code) override { return exit_code; }
  FailureReport failure(const CommandError& error) override;
  int exit_code_after_flush(int exit_code) override;

 private:
  // What became of one stream: the error of its first failed write or flush (0 while none
  // failed), after which nothing more is written to it, and whether that was reported.
  struct StreamState {
    int error = 0;
    bool reported = false;
  };

  StreamState& state_of(Stream stream) { return stream == Stream::out ? output_ : error_; }
  void note_failure(Stream stream);
  void write_bytes(Stream stream, std::string_view bytes);

  StreamState output_;
  StreamState error_;  // its failure cannot be reported, only reflected in the exit code
  bool work_committed_ = false;
};

}  // namespace zarn
