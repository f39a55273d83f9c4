// setup, stop, reboot and list: the life of a perch.
#include "zarn/commands.hpp"
#include "zarn/identity.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_actions.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/text.hpp"

namespace zarn {

int setup_command(const Context& context, const Args& args) {
  set_up_perch(context, args.positional.at(0));
  return 0;
}

int stop_command(const Context& context, const Args& args) {
  const bool all = args.has("--all");
  if (all == !args.positional.empty()) throw UsageError("stop takes one perch id or --all");
  if (!all) {
    require_perch_or_id(context, args.positional.front());
    stop_perch(context, args.positional.front());
    return 0;
  }
  // One perch that cannot be removed keeps none of the others; all is said only of all.
  std::vector<std::string> unstopped;
  for (const auto& id : context.store.ids()) {
    try {
      stop_perch(context, id);
    } catch (const std::exception& error) {
      context.console.say(Stream::err, LineKind::warning,
                          "zarn: warning: cannot stop " + shown(id) + ": " + shown(error.what()));
      unstopped.push_back(shown(id));
    }
  }
  if (!unstopped.empty())
    throw CommandError(kExitFailure, "zarn: not stopped: " + join(unstopped, ", "));
  context.console.say(Stream::err, LineKind::stopped, "STOPPED:all");
  return 0;
}

int reboot_command(const Context& context, const Args& args) {
  const std::string id =
      args.positional.empty() ? resolve_identity(context) : args.positional.front();
  set_up_perch(context, id);  // keeps the messages waiting in the perch
  return 0;
}

int list_command(const Context& context, const Args& args) {
  const ListDetails details =
      args.has("--verbose") ? context.decisions.list_verbose : context.decisions.list_terse;
  const bool all = args.has("--all");
  bool listed = false;
  for (const auto& id : context.store.ids()) {
    const auto text = context.store.info_text(id);
    const auto info = text ? parse_info(*text) : std::nullopt;
    if (!info) continue;  // still being set up, or not a perch
    const bool online = os::process_alive(info->pid);
    if (!online && !all) continue;
    listed = true;
    const std::string pending = details.pending ? " " + pending_field(context, id) : "";
    context.console.say_about(Stream::err, online ? LineKind::list_online : LineKind::list_offline,
                              online ? "ACTIVE:" : "OFFLINE:", id, pending);
    // The description is the perch's own file, which anyone may have written: shown escaped
    // like every other text from outside.
    if (details.dump)
      context.console.say(Stream::err, LineKind::list_description, "  " + shown(*text));
  }
  if (!listed && all) context.console.say(Stream::err, LineKind::list_none, "No perches.");
  if (!listed && !all) {
    context.console.say(Stream::err, LineKind::list_none_online,
                        "No online listeners. Pass --all to include offline.");
  }
  return 0;
}

}  // namespace zarn
