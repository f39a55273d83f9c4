// zarn's console: what a run prints, the messages a poller hands out, standard input, and the
// run's exit status and failure report. Confirmations and errors go to standard error,
// message texts and listings meant for other programs to standard output. The commands reach
// the streams through it alone; the real one is standard_console.hpp, and a test double wraps
// it to change what passes.
//
// Each event says what it is (the kind of line, the command, the step reached), so that a
// wrapper never has to recognise the tool's texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zarn/errors.hpp"
#include "zarn/invocation.hpp"
#include "zarn/message.hpp"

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

// Steps of a command at which nothing passes, but at which a wrapper may act.
enum class Step {
  poll_perch_found,  // poll has found its perch and is about to look into it
  poll_woken_batch,  // a woken poll has handed out a batch and would go on or end
};

// How a command's failure is reported: the message (nothing when none is shown) and the
// exit code.
struct FailureReport {
  std::optional<std::string> message;
  int exit_code;
};

class Console {
 public:
  Console() = default;
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The command line named `command`; its arguments are not checked yet.
  virtual void command_named(Command command) = 0;
  // The command has its arguments checked and its context loaded, and does its work next.
  // Answers an exit code when the run ends here instead.
  virtual std::optional<int> command_starting(const Args& args) = 0;
  // The command reached `step`. Answers an exit code when the run ends here instead.
  virtual std::optional<int> reached(Step step) = 0;

  // Writes `text` and a line feed.
  virtual void say(Stream stream, LineKind kind, std::string_view text) = 0;
  // Writes the line `token` `id` `rest` (as "READY:" "box" "") and a line feed: a line that
  // names a perch, its parts apart.
  virtual void say_about(Stream stream, LineKind kind, std::string_view token, std::string_view id,
                         std::string_view rest = {}) = 0;
  // Writes `text`, the printed form of `message`, to standard output.
  virtual void print_message(const Message& message, Arrival arrival, std::string_view text) = 0;
  // Whether standard output is a terminal.
  virtual bool output_is_terminal() = 0;
  // Flushes both streams. Throws CommandError (exit 1) with the system's reason when
  // standard output failed to take something written to it since the last such error.
  virtual void flush() = 0;

  // The message body: all of standard input. Throws CommandError (exit 1) when it is longer
  // than `limit` bytes, having read no more than one byte past it.
  virtual std::string read_body(std::size_t limit) = 0;

  // Marks the run's work as done for good (a message stored): from now on a failure to write
  // its confirmation is still reported where it can be, but no longer turns exit code 0 into
  // 1, since a caller that retries on 1 would do the work twice.
  virtual void mark_work_committed() = 0;
  // The exit status of a command that answered `exit_code`.
  virtual int exit_status(const Args& args, int exit_code) = 0;
  virtual FailureReport failure(const CommandError& error) = 0;
  // The exit code of a run that ended with `exit_code` and has its output flushed: 1 instead
  // of 0 when standard output or standard error failed to take something, unless the run's
  // work was committed.
  virtual int exit_code_after_flush(int exit_code) = 0;
};

}  // namespace zarn
