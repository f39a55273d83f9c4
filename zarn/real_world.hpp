// The world zarn runs in: its standard streams and the perch tree on disk, nothing changed.
#pragma once

#include "zarn/world.hpp"

namespace zarn {

class RealWorld final : public World {
 public:
  void command_named(Command) override {}
  std::optional<int> command_starting() override { return std::nullopt; }
  void reached(Step) override {}

  void say(Stream stream, LineKind kind, std::string_view text) override;
  void print_message(const Message& message, Arrival arrival, std::string_view text) override;
  void flush() override;

  void wake(const std::filesystem::path& perch) override;
  void mark_ready(const std::filesystem::path& directory) override;
  os::FileRead read_claimed(const ClaimedMessage& claimed, std::size_t head) override;
  void remove_handed_out(const std::filesystem::path& file) override;

  int exit_status(const Args&, int exit_code) override { return exit_code; }
  FailureReport failure(const CommandError& error) override;
};

}  // namespace zarn
