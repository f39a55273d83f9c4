#include "zarn/real_world.hpp"

#include "zarn/console.hpp"
#include "zarn/files.hpp"

namespace zarn {

void RealWorld::say(Stream stream, LineKind, std::string_view text) {
  write_bytes(stream, text);
  write_bytes(stream, "\n");
}

void RealWorld::print_message(const Message&, Arrival, std::string_view text) {
  write_bytes(Stream::out, text);
}

void RealWorld::flush() {
  flush_output();
}

void RealWorld::wake(const std::filesystem::path& perch) {
  wake_poller(perch);
}

void RealWorld::mark_ready(const std::filesystem::path& directory) {
  // Written aside and renamed in like the description, so that a link planted in its place
  // is replaced rather than followed.
  write_atomically(directory / "ready", {});
}

os::FileRead RealWorld::read_claimed(const ClaimedMessage& claimed, std::size_t head) {
  return read_claimed_file(claimed, head);
}

void RealWorld::remove_handed_out(const std::filesystem::path& file) {
  std::filesystem::remove(file);
}

FailureReport RealWorld::failure(const CommandError& error) {
  return {error.what(), error.exit_code()};
}

}  // namespace zarn
