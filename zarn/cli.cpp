/*
 * Turns the words of a command line into one handler call and an exit code. A static table holds
 * the name, argument limits, flags and handler of each command, and look-up, parsing and the help
 * text all read it. The console is told of each stage and can end a command before its handler
 * runs. Failures travel as exceptions to one place that prints them and picks a code. Output is
 * flushed last, after which the console settles the final code.
 */
#include "zarn/cli.hpp"

#include <algorithm>
#include <exception>
#include <string_view>

#include "zarn/commands.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace {

// The two limits count positional words only; flags are matched apart and never count.
struct CommandSpec {
  Command command;
  std::string_view name;  // "live commune" for the commands of the live group
  std::string_view syntax;
  std::string_view summary;
  std::size_t min_positional;
  std::size_t max_positional;
  std::vector<std::string_view> flags;
  int (*run)(const Context&, const Args&);
};

// The cast wraps -1 to the largest std::size_t, so the upper limit test in parse_arguments can
// never fail.
constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

// Built on the first call and kept until the program ends, so pointers to its rows stay valid. Row
// order is also the order of the help text.
const std::vector<CommandSpec>& command_table() {
  // clang-format off
  static const std::vector<CommandSpec> kTable = {
      {Command::setup, "setup", "<id>", "set a perch up and mark it ready", 1, 1, {}, setup_command},
      {Command::stop, "stop", "<id> | --all", "remove a perch, or every perch", 0, 1, {"--all"}, stop_command},
      {Command::deliver, "deliver", "<to> <from>", "message <to> (standard input), waking its poller", 1, 2, {},
       deliver_command},
      {Command::send, "send", "<to> [<from>] [--deferred]", "the same; --deferred wakes no poller", 1, 2,
       {"--deferred"}, send_command},
      {Command::reply, "reply", "<to> [<from>]", "answer a perch that wrote to you", 1, 2, {}, reply_command},
      {Command::poll, "poll", "<id> [--setup] [--once]", "print messages as they come; --once: one batch", 1, 1,
       {"--setup", "--once"}, poll_command},
      {Command::list, "list", "[--verbose] [--all]", "show the online perches", 0, 0, {"--verbose", "--all"},
       list_command},
      {Command::session_resume, "session-resume", "", "name the listener perches", 0, 0, {}, session_resume_command},
      {Command::cleanup_session, "cleanup-session", "", "remove the perches whose process has ended", 0, 0, {},
       cleanup_session_command},
      {Command::reboot, "reboot", "[<id>]", "set your perch up again, keeping its messages", 0, 1, {},
       reboot_command},
      {Command::live_commune, "live commune", "[<id>] [<text>...]", "write to every other listener", 0, kAnyNumber, {},
       live_commune_command},
      {Command::live_signoff, "live signoff", "[<id>] true|false", "remove your perch, telling the others if true", 1, 2,
       {}, live_signoff_command},
      {Command::live_psyche_download, "live psyche-download", "[<id>]", "show your perch", 0, 1, {},
       live_psyche_download_command},
  };
  // clang-format on
  return kTable;
}

std::string usage_text() {
  std::string text = "Usage: zarn <command> [<arguments>]\n\nCommands:\n";
  for (const auto& spec : command_table()) {
    std::string call = "  " + std::string(spec.name) + " " + std::string(spec.syntax);
    // Summaries start at column 42, or one space after a longer call: 19 characters are padded to
    // 42, while 45 would become 46.
    call.resize(std::max<std::size_t>(call.size() + 1, 42), ' ');
    text += call + std::string(spec.summary) + "\n";
  }
  // The figures here are plain text, tied to no constant, so a change to a limit or an interval
  // elsewhere must be repeated by hand.
  text +=
      "  help                                    show this text\n\n"
      "Without <from> or <id> your own perch is used: the one perch of the session in\n"
      "ZARN_SESSION_ID, else last_used in ~/.claude/LIVE_AGENT_IDS.json.\n"
      "Perches live in $QMR_HOME/zarnery (QMR_HOME defaults to ~/.qmr).\n\n"
      "Delivery: every stored message is handed out at least once, and none is lost or\n"
      "forged. deliver, send and reply exit 0 once the message is stored, even when its\n"
      "poller could not be woken (a warning says so; a waiting poller looks again every\n"
      "quarter of a second) or the confirmation could not be written; exit 1 means nothing\n"
      "was stored. A poller killed after printing a message and before deleting it prints\n"
      "that message again; one that cannot delete a printed message renames it aside, and\n"
      "where that fails too ends with exit 1 saying that the message may come again.\n"
      "A body holds at most 16 MiB (16777216 bytes).\n"
      "poll prints a body line that starts with __REPLY_TO__: (after any backslashes) with\n"
      "one more backslash before it, a line being what follows any line break (LF, CR, VT,\n"
      "FF, FS, GS, RS, NEL, U+2028, U+2029), and on a terminal shows control characters as\n"
      "\\xNN.";
  return text;
}

// The command that `arguments` name, and how many of its words it took.
std::pair<const CommandSpec*, std::size_t> find_command(const std::vector<std::string>& arguments) {
  // The list must not be empty, which run checks first. A lone "live" is looked up as it stands
  // and matches no row.
  const bool grouped = arguments.front() == "live" && arguments.size() > 1;
  const std::string name = grouped ? "live " + arguments[1] : arguments.front();
  for (const auto& spec : command_table()) {
    // The loop must bind by reference: with a copy, this would return the address of a local that
    // is gone.
    if (spec.name == name) return {&spec, grouped ? 2 : 1};
  }
  return {nullptr, 0};
}

// Flags may stand anywhere: "send a b --deferred" and "send --deferred a b" give the same Args.
// Repeated flags are kept.
Args parse_arguments(const CommandSpec& spec, const std::vector<std::string>& words) {
  Args args;
  for (const auto& word : words) {
    // The size test keeps front() off an empty word and lets a lone "-" pass as positional. There
    // is no end-of-options marker: "--" is looked up as a flag and refused.
    if (word.size() > 1 && word.front() == '-') {
      if (std::find(spec.flags.begin(), spec.flags.end(), word) == spec.flags.end()) {
        throw UsageError("unknown option '" + shown(word) + "' for " + std::string(spec.name));
      }
      args.flags.push_back(word);
    } else {
      args.positional.push_back(word);
    }
  }
  // Checked once all flags are set aside: "deliver a b c" has 3 positional words against a limit
  // of 2 and throws.
  if (args.positional.size() < spec.min_positional ||
      args.positional.size() > spec.max_positional) {
    throw UsageError(std::string(spec.name) + " takes " + std::string(spec.syntax));
  }
  return args;
}

int run(Console& console, const StoreMaker& make_store, const Decisions& decisions,
        const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw UsageError("no command given");
  // Answered before any location or store is needed. Only the first word counts, so "stop --help"
  // ends as an unknown option.
  if (arguments.front() == "help" || arguments.front() == "--help") {
    console.say(Stream::out, LineKind::usage, usage_text());
    return 0;
  }
  const auto [spec, words_taken] = find_command(arguments);
  if (spec == nullptr) {
    throw UsageError(
        "unknown command '" + shown(arguments.front()) +
        (arguments.front() == "live" && arguments.size() > 1 ? " " + shown(arguments[1]) : "") +
        "'");
  }
  // Told before parsing, so the console already knows the command if a later step throws.
  console.command_named(spec->command);
  // Drops the command's own words: "live commune a hi" has 2 taken, leaving "a" and "hi".
  const Args args = parse_arguments(
      *spec, std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(words_taken),
                                      arguments.end()));
  // Reached only with accepted arguments, so a usage mistake never makes a store.
  const Locations locations = find_locations();
  // Owned by this call, so the store is destroyed on return or throw, before the final flush.
  const std::unique_ptr<PerchStore> store = make_store(locations.zarnery);
  const Context context{console, *store, decisions, locations.home};
  // A value here ends the command at once: neither the handler nor exit_status runs.
  if (const auto ended = console.command_starting(args)) return *ended;
  return console.exit_status(args, spec->run(context, args));
}

// Handlers are tried in order, so std::exception stays last as the net for the rest.
int run_reporting_failures(Console& console, const StoreMaker& make_store,
                           const Decisions& decisions, const std::vector<std::string>& arguments) {
  try {
    return run(console, make_store, decisions, arguments);
  } catch (const UsageError& error) {
    console.say(Stream::err, LineKind::usage, "zarn: " + std::string(error.what()));
    console.say(Stream::err, LineKind::usage, usage_text());
    return error.exit_code();
  } catch (const CommandError& error) {
    // The console chooses both text and code; without a message, nothing is printed here.
    const FailureReport report = console.failure(error);
    if (report.message) console.say(Stream::err, LineKind::error, *report.message);
    return report.exit_code;
  } catch (const std::exception& error) {
    console.say(Stream::err, LineKind::error, "zarn: " + std::string(error.what()));
    return kExitFailure;
  }
}

}  // namespace

int run_command_line(Console& console, const StoreMaker& make_store, const Decisions& decisions,
                     const std::vector<std::string>& arguments) {
  return exit_code_after_output(console,
                                run_reporting_failures(console, make_store, decisions, arguments));
}

// A CommandError from the flush is printed, not passed on, and the console is then asked for the
// code whether or not the flush worked.
int exit_code_after_output(Console& console, int exit_code) {
  try {
    console.flush();
  } catch (const CommandError& error) {
    console.say(Stream::err, LineKind::error, error.what());
  }
  return console.exit_code_after_flush(exit_code);
}

}  // namespace zarn
