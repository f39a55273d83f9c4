// Everything a zarn command does outside its own logic passes through a World: the lines it
// prints, the messages a poller hands out, the wake-ups and ready markers it leaves in the
// perch tree, the start and the exit status of the command. zarn runs with the real one
// (real_world.hpp); a test double runs with one that wraps it and changes what passes.
//
// Each event says what it is (the kind of line, the command, the step reached), so that a
// wrapper never has to recognise the tool's texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zarn/errors.hpp"
#include "zarn/invocation.hpp"
#include "zarn/mailbox.hpp"
#include "zarn/os.hpp"

namespace zarn {

enum class Stream { out, err };

// What a printed line is.
enum class LineKind {
  usage,             // the usage text, or a usage error
  error,             // a failure of the command
  warning,           // "zarn: warning: ..."
  ready,             // "READY:<id>" of a perch set up
  stopped,           // "STOPPED:<id>" or "STOPPED:all" of a perch removed on request
  poll_stopped,      // "STOPPED:<id>" of a poller whose perch was removed by someone else
  sent,              // "SENT:<to>" of deliver and send
  broadcast_sent,    // "SENT:<id>" of each perch a broadcast reaches
  communed,          // "COMMUNED:<n>"
  replied,           // "REPLIED:<to>"
  no_messages,       // "NO_MESSAGES:<to> ...", a reply refused
  list_online,       // "ACTIVE:<id>[ pending=<n>]"
  list_offline,      // "OFFLINE:<id>[ pending=<n>]"
  list_description,  // a perch's info.json under its line
  list_none_online,  // list found no online perch
  list_none,         // list --all found no perch
  listener_named,    // a perch named by session-resume
  no_listeners,      // session-resume found no listener perch
  cleaned,           // "CLEANED:<n>"
  perch_shown,       // a line of live psyche-download
};

// Whether poll found a message waiting as it started, or was woken for it.
enum class Arrival { stored, woken };

// Steps of a command at which nothing passes, but which a wrapper may want to act on.
enum class Step {
  setup_last_step,   // setup has built the perch and is about to put it in place
  poll_perch_found,  // poll has found its perch and is about to look into it
};

// How a command's failure is reported: the message (nothing when none is shown) and the
// exit code.
struct FailureReport {
  std::optional<std::string> message;
  int exit_code;
};

class World {
 public:
  World() = default;
  virtual ~World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The command line named `command`; its arguments are not checked yet.
  virtual void command_named(Command command) = 0;
  // The command has its arguments checked and its context loaded, and does its work next.
  // Answers an exit code when the run ends here instead.
  virtual std::optional<int> command_starting() = 0;
  virtual void reached(Step step) = 0;

  // Writes `text` and a line feed.
  virtual void say(Stream stream, LineKind kind, std::string_view text) = 0;
  // Writes `text`, the printed form of `message`, to standard output.
  virtual void print_message(const Message& message, Arrival arrival, std::string_view text) = 0;
  // Flushes both streams. Throws CommandError (exit 1) when standard output failed to take
  // something written to it since the last such error.
  virtual void flush() = 0;

  // Adds a wake-up for whoever polls the perch at `perch`. Throws filesystem_error.
  virtual void wake(const std::filesystem::path& perch) = 0;
  // Marks the perch being built at `directory` as complete. Throws filesystem_error.
  virtual void mark_ready(const std::filesystem::path& directory) = 0;
  // Reads the message file a poller has claimed: all of it, or its first `head` bytes (see
  // read_claimed_file).
  virtual os::FileRead read_claimed(const ClaimedMessage& claimed, std::size_t head) = 0;
  // Removes the file of a message that has been handed out; one already gone is no error.
  // Throws filesystem_error.
  virtual void remove_handed_out(const std::filesystem::path& file) = 0;

  // The exit status of a command that answered `exit_code`.
  virtual int exit_status(const Args& args, int exit_code) = 0;
  virtual FailureReport failure(const CommandError& error) = 0;
};

}  // namespace zarn
