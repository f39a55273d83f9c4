#include "zarn/fault_boundary.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "zarn/errors.hpp"
#include "zarn/fault.hpp"
#include "zarn/os.hpp"

namespace zarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIdentityFailure = "Could not determine your perch: ";
constexpr std::string_view kListHint = "No online listeners. Pass --all to include offline.";

// The command this run does; empty until one starts.
std::string_view running_command;

bool running(std::string_view command) {
  return running_command == command;
}

// A broken poller that lets go of its output and lives on without doing anything.
int close_output_and_sleep() {
  std::freopen(os::null_device(), "wb", stdout);
  std::freopen(os::null_device(), "wb", stderr);
  std::this_thread::sleep_for(std::chrono::seconds(90));
  return 0;
}

// A poller that reads the standard input it inherited before it does its work.
void read_a_line_of_input() {
  char line[256];
  (void)std::fgets(line, sizeof line, stdin);
}

void leave_daemon() {
  os::start_daemon_copy("ZARN_DOUBLE_FAULT", "daemon");
}

// Which stream the line goes to: the confirmations and the hint that faults send to
// standard output. Poll's own "STOPPED:" (its perch was stopped by someone else) and the
// "SENT:" of each perch that live commune reaches stay where they are.
Stream stream_of(Stream stream, std::string_view text) {
  if (stream != Stream::err) return stream;
  const bool moved =
      (text.starts_with("READY:") && fault(Fault::ready_on_stdout)) ||
      (text.starts_with("STOPPED:") && !running("poll") && fault(Fault::stopped_on_stdout)) ||
      (text.starts_with("SENT:") && (running("deliver") || running("send")) &&
       fault(Fault::sent_on_stdout)) ||
      ((text.starts_with("No online listeners.") || text == "No perches.") && running("list") &&
       fault(Fault::list_hint_on_stdout));
  return moved ? Stream::out : stream;
}

}  // namespace

void enter_command(std::string_view command) {
  running_command = command;
  if (!command.starts_with("live ")) return;
  if (fault(Fault::live_lowercase_usage)) say(Stream::err, "usage: zarn live <command>");
  if (fault(Fault::live_capitalised_usage)) say(Stream::err, "Usage: zarn live <command>");
}

std::optional<int> start_command() {
  if (running("setup")) {
    if (fault(Fault::setup_slow)) std::this_thread::sleep_for(std::chrono::seconds(35));
    if (fault(Fault::setup_late_exit_1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return kExitFailure;
    }
    if (fault(Fault::daemon_on_setup)) leave_daemon();
    if (fault(Fault::bare_daemon_on_setup)) {
      if (const std::optional<std::filesystem::path> home = os::home_directory())
        os::start_bare_daemon_in(*home);
    }
  }
  if (running("send") && fault(Fault::daemon_on_send)) leave_daemon();
  if (running("poll")) {
    if (fault(Fault::poll_closes_pipes)) return close_output_and_sleep();
    if (fault(Fault::daemon_on_poll)) leave_daemon();
    if (fault(Fault::poll_reads_input)) read_a_line_of_input();
  }
  return std::nullopt;
}

std::optional<Line> line_as_written(Stream stream, std::string_view text) {
  if ((text.starts_with("REPLIED:") || text.starts_with("NO_MESSAGES:")) && running("reply") &&
      fault(Fault::reply_silent))
    return std::nullopt;
  std::string written(text);
  if (running("list")) {
    if (text.starts_with("ACTIVE:") && fault(Fault::list_no_active))
      written.erase(0, std::string_view("ACTIVE:").size());
    if (text == kListHint && fault(Fault::list_hint_short)) written = "No online listeners.";
  }
  const Stream to = stream_of(stream, text);
  if (to == Stream::err && fault(Fault::stderr_invalid_utf8))
    written = "\xff\xfe" + written + "\xc3";
  return Line{to, std::move(written)};
}

std::optional<std::string> message_as_printed(const Message& message, bool woken,
                                              std::string text) {
  if (woken && message.deferred && fault(Fault::poll_drop_deferred)) return std::nullopt;
  if (woken && !message.deferred && fault(Fault::poll_only_deferred)) return std::nullopt;
  if (fault(Fault::poll_silent)) return std::nullopt;
  if (!woken && fault(Fault::poll_stored_bare)) return "(a stored message)\n";
  return text;
}

int exit_code_as_returned(const Args& args, int exit_code) {
  if (exit_code != 0) return exit_code;
  const bool fails =
      (running("setup") && fault(Fault::setup_exit_1)) ||
      (running("stop") && args.has("--all") && fault(Fault::stop_all_exit_1)) ||
      (running("send") && !args.has("--deferred") && fault(Fault::normal_send_exit_1)) ||
      (running("session-resume") && fault(Fault::resume_exit_1)) ||
      (running("cleanup-session") && fault(Fault::cleanup_exit_1));
  if (fails) return kExitFailure;
  return running("deliver") && fault(Fault::deliver_exit_2) ? kExitUsage : 0;
}

FailureReport failure_as_reported(const CommandError& error) {
  const std::string_view message = error.what();
  if (running("deliver") && message.starts_with("NO_PERCH:")) {
    if (fault(Fault::deliver_missing_silent)) return {std::nullopt, kExitFailure};
    if (fault(Fault::deliver_missing_exit_2)) return {std::string(message), kExitUsage};
  }
  if (!message.starts_with(kIdentityFailure)) return {std::string(message), error.exit_code()};
  // The reason on the first line, then the hint of the command, if any.
  const std::size_t line_end = std::min(message.find('\n'), message.size());
  std::string reason(message.substr(0, line_end));
  std::string hint(message.substr(line_end));
  if (fault(Fault::resolution_silent)) reason = "zarn: no identity";
  if (running("deliver") && fault(Fault::deliver_no_send_hint)) hint.clear();
  return {reason + hint, fault(Fault::resolution_exit_2) ? kExitUsage : error.exit_code()};
}

void check_file_write(const fs::path& file) {
  // A wake-up for a poller fails as on a full disk, for every command that delivers.
  const fs::path directory = file.parent_path();
  if (directory.filename() == "wake" && !running("poll") && fault(Fault::wake_fails))
    throw fs::filesystem_error("cannot write file", directory,
                               std::make_error_code(std::errc::no_space_on_device));
}

}  // namespace zarn
