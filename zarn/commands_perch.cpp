// setup, stop, reboot and list: the life of a perch.
#include <chrono>
#include <thread>

#include "zarn/commands.hpp"
#include "zarn/console.hpp"
#include "zarn/fault.hpp"
#include "zarn/identity.hpp"
#include "zarn/mailbox.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_actions.hpp"
#include "zarn/perch_id.hpp"

namespace zarn {

using namespace std::chrono_literals;

int setup_command(const Context& context, const Args& args) {
  if (fault(Fault::setup_slow)) std::this_thread::sleep_for(std::chrono::seconds(35));
  if (fault(Fault::setup_late_exit_1)) return std::this_thread::sleep_for(500ms), kExitFailure;
  if (fault(Fault::daemon_on_setup)) os::start_daemon_copy("ZARN_DOUBLE_FAULT", "daemon");
  set_up_perch(context, args.positional.at(0));
  return fault(Fault::setup_exit_1) ? kExitFailure : 0;
}

int stop_command(const Context& context, const Args& args) {
  const bool all = args.has("--all");
  if (all == !args.positional.empty()) throw UsageError("stop takes one perch id or --all");
  if (!all) {
    require_perch_id(args.positional.front());
    stop_perch(context, args.positional.front());
    return 0;
  }
  for (const auto& id : context.zarnery.ids())
    stop_perch(context, id);
  say(fault(Fault::stopped_on_stdout) ? Stream::out : Stream::err, "STOPPED:all");
  return fault(Fault::stop_all_exit_1) ? kExitFailure : 0;
}

int reboot_command(const Context& context, const Args& args) {
  const std::string id =
      args.positional.empty() ? resolve_identity(context) : args.positional.front();
  set_up_perch(context, id);  // keeps the messages waiting in the perch
  return 0;
}

int list_command(const Context& context, const Args& args) {
  const bool verbose = args.has("--verbose");
  const bool all = args.has("--all");
  bool listed = false;
  for (const auto& id : context.zarnery.ids()) {
    const auto text = context.zarnery.info_text(id);
    const auto info = text ? parse_info(*text) : std::nullopt;
    if (!info) continue;  // still being set up, or not a perch
    const bool online = os::process_alive(info->pid);
    if (!online && !all) continue;
    listed = true;
    std::string line = online ? (fault(Fault::list_no_active) ? "" : "ACTIVE:") : "OFFLINE:";
    line += id;
    if ((verbose && !fault(Fault::list_verbose_no_pending)) || fault(Fault::list_terse_pending)) {
      line += " pending=" + std::to_string(pending_messages(context.zarnery.perch(id)));
    }
    say(Stream::err, line);
    if ((verbose && !fault(Fault::list_verbose_no_dump)) || fault(Fault::list_terse_dump))
      say(Stream::err, "  " + *text);
  }
  if (!listed) {
    say(fault(Fault::list_hint_on_stdout) ? Stream::out : Stream::err,
        all                             ? "No perches."
        : fault(Fault::list_hint_short) ? "No online listeners."
                                        : "No online listeners. Pass --all to include offline.");
  }
  return 0;
}

}  // namespace zarn
