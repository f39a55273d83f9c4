// session-resume and cleanup-session: what a starting or ending agent session needs.
#include "zarn/commands.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_actions.hpp"

namespace zarn {

// Names the listener perches on standard output, one per line, so that a resumed
// session can take them up again. Worker perches belong to a job, not to a session;
// whether a perch's process still runs does not matter, a resumed session is a new one.
int session_resume_command(const Context& context, const Args&) {
  bool named = false;
  for (const auto& id : context.store.ids()) {
    const auto info = context.store.info(id);
    if (!info || info->state != "listener") continue;
    context.console.say(Stream::out, LineKind::listener_named, id);
    named = true;
  }
  if (!named)
    context.console.say(Stream::err, LineKind::no_listeners, "No listener perches to resume.");
  return 0;
}

// Removes the perches whose session process has ended.
int cleanup_session_command(const Context& context, const Args&) {
  int removed = 0;
  for (const auto& id : context.store.ids()) {
    const auto info = context.store.info(id);
    if (!info || os::process_alive(info->pid)) continue;  // unreadable: maybe still being set up
    stop_perch(context, id);
    ++removed;
  }
  context.console.say(Stream::err, LineKind::cleaned, "CLEANED:" + std::to_string(removed));
  return 0;
}

}  // namespace zarn
