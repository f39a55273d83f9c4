// The choices zarn's commands make about whom to wake, what a poller hands out and when it
// ends, and what listings show. The values below are zarn's own; a test double may run the
// same commands with other ones, to show that the suite notices each.
#pragma once

namespace zarn {

// What list shows of each perch besides its name.
struct ListDetails {
  bool pending = false;  // " pending=<n>"
  bool dump = false;     // its info.json on a line of its own
};

struct Decisions {
  // deliver, send, reply: a normal message wakes its poller, a deferred one does not.
  bool normal_message_wakes = true;
  bool deferred_message_wakes = false;

  // poll: deferred messages go out only together with a normal one.
  bool deferred_alone_due = false;
  // poll: the messages stored before it started are handed out at once.
  bool takes_stored_messages = true;
  // poll: a poller that was not woken still looks at its inbox every so often.
  bool rescans_unwoken = true;
  // poll: a batch of deferred messages alone (handed out only when they are due alone) ends
  // a --once poll like any other batch.
  bool ends_after_deferred_batch = true;

  // list: the details shown with and without --verbose.
  ListDetails list_terse{};
  ListDetails list_verbose{.pending = true, .dump = true};
};

}  // namespace zarn
