// The perch store: every perch and every message on disk, named by perch id. The commands
// reach the perches through it alone; the real one is the file store (file_store.hpp), and a
// test double derives from it to break one behaviour at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn/message.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_info.hpp"

namespace zarn {

class PerchStore {
 public:
  PerchStore() = default;
  virtual ~PerchStore() = default;
  PerchStore(const PerchStore&) = delete;
  PerchStore& operator=(const PerchStore&) = delete;

  // Whether a perch has exactly the name `id` (a perch "Box" is no perch "box", also where
  // the file system ignores case).
  virtual bool has_perch(std::string_view id) = 0;
  // The ids of every perch, sorted.
  virtual std::vector<std::string> ids() = 0;
  // A perch's info.json as it is, or nothing when it has none that can be read.
  virtual std::optional<std::string> info_text(std::string_view id) = 0;
  virtual std::optional<PerchInfo> info(std::string_view id) = 0;
  // The info.json of a perch the caller shows: throws CommandError (exit 1) saying why when
  // there is no perch or its description cannot be read.
  virtual std::string shown_info_text(std::string_view id) = 0;

  // Creates the perch, or refreshes its description keeping its messages: complete (parts,
  // description, ready marker) or absent. Refuses (exit 1) an id that differs only in case
  // from a perch's id.
  virtual void set_up(const PerchInfo& info) = 0;
  // Removes the perch at once for every other process; answers whether there was one.
  virtual bool remove(std::string_view id) = 0;
  // Takes back abandoned claims and removes what killed commands left in the perch.
  virtual void clear_debris(std::string_view id) = 0;
  // Throws filesystem_error naming the first part of the perch that is there but not a
  // directory of its own: nothing is read, written or removed through it.
  virtual void check_parts(std::string_view id) = 0;

  // Notes `message.from` as a sender of perch `to` and stores the message in its inbox.
  // Throws filesystem_error when it could not be stored.
  virtual void store(std::string_view to, const Message& message) = 0;
  // Wakes whoever polls the perch. Throws filesystem_error.
  virtual void wake(std::string_view id) = 0;
  // How many messages wait. Throws CommandError when the inbox cannot be listed.
  virtual std::size_t pending(std::string_view id) = 0;
  // Whether a stored message is not deferred, or a stored file cannot be judged without
  // claiming it.
  virtual bool normal_message_waiting(std::string_view id) = 0;
  // Claims every stored message, oldest first (see mailbox.hpp).
  virtual Claim claim(std::string_view id) = 0;
  // The whole message a poller holds, or nothing (and why in `problem`).
  virtual std::optional<Message> read(const ClaimedMessage& claimed, std::string& problem) = 0;
  // Deletes a message that has been handed out and lets its lock go. Throws CommandError
  // (exit 1) when it may be handed out again.
  virtual void release(const ClaimedMessage& claimed) = 0;
  // Lets claimed messages go: they wait in the inbox for the next claim.
  virtual void give_back(const std::vector<ClaimedMessage>& claimed) = 0;

  // Watches the perch for wake-ups, making its wake directory again where it went. Throws
  // filesystem_error.
  virtual std::unique_ptr<os::DirectoryWatch> watch_wake_ups(std::string_view id) = 0;
  // Forgets earlier wake-ups, before a poller looks at the inbox.
  virtual void clear_wake_ups(std::string_view id) = 0;

  // Whether `sender` wrote to the perch.
  virtual bool has_written(std::string_view id, std::string_view sender) = 0;
  // Everyone who has written to the perch, sorted.
  virtual std::vector<std::string> known_senders(std::string_view id) = 0;
};

}  // namespace zarn
