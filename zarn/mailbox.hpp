// Messages stored in a perch's inbox, each in a file of its own:
//   inbox/<stamp>.msg                 "from: <sender>\ndeferred: yes|no\n\n" then the body
//   inbox/.handed-out-<stamp>.msg     handed out, its removal pending or failed
//   damaged/<stamp>.msg               a file that could not be decoded, kept for a human
// A message file appears whole (written aside, then renamed in) and is handed out once: a
// poller claims it where it lies by locking it, and only the poller whose lock it is reads
// it. A claim renames nothing, so it needs no room the message does not already have, and
// the system lets the lock go when its poller ends, however it ends. The file goes only once
// the message has been written out; a message that was not stays in the inbox unread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn/message.hpp"
#include "zarn/os.hpp"
#include "zarn/store_steps.hpp"

namespace zarn {

std::string encode_message(const Message& message);
std::optional<Message> decode_message(std::string_view file_content);

// Stores `message` in the inbox of the perch at `perch`.
void store_message(const std::filesystem::path& perch, const Message& message);
// Claims every stored message, oldest first; messages another poller claimed first (or a
// sender has not let go of yet) are left to it. A claimed file that is no message (not a
// regular file, too large, undecodable) is moved to damaged/, or, where that fails, left
// in place and reported as skipped: it never holds up the messages after it. One that
// cannot be read now is let go and reported as unread. Messages already handed out and the
// temporary files of killed senders are removed first. Throws CommandError (exit 1) when the inbox
// cannot be listed, or the first claim fails for any reason but another poller's being first (no
// descriptor left); when a later claim fails the messages claimed so far are handed out and the
// rest wait.
Claim claim_messages(StoreSteps& steps, const std::filesystem::path& perch);
// Reads a claimed message file as os::read_regular_file reads a file of at most
// kMaxMessageFileBytes: through its lock where the claim holds one, so that it is the very
// file the lock holds and no descriptor more is needed, else (a file no lock can hold) by its
// name, which says what it is instead.
os::FileRead read_claimed_file(const ClaimedMessage& claimed, std::size_t head);
// The whole message a poller holds, or nothing (and why in `problem`) when it cannot be read.
std::optional<Message> read_claimed_message(StoreSteps& steps, const ClaimedMessage& claimed,
                                            std::string& problem);
// Deletes a message that has been handed out, renaming it first to a name no poller takes,
// and lets its lock go. Where neither the rename nor the removal works, throws CommandError
// (exit 1) saying that it may be handed out again.
void release_message(StoreSteps& steps, const ClaimedMessage& claimed);
// Lets claimed messages go: they wait in the inbox, in their place, for the next claim.
void return_messages(const std::vector<ClaimedMessage>& claimed);
// Whether a stored message is not deferred, or a stored file cannot be judged without
// claiming it (then a claim sorts it out).
bool normal_message_waiting(const std::filesystem::path& perch);
// How many messages wait. Throws CommandError when the inbox cannot be listed.
std::size_t pending_messages(const std::filesystem::path& perch);
// Removes what killed commands left in the perch (temporary files nobody writes any longer,
// messages already handed out).
void clear_debris(const std::filesystem::path& perch);

// Throws filesystem_error naming the first part of the perch (inbox, wake, senders) that is
// there but not a directory of its own: a perch whose part is a link or anything else is damaged,
// and nothing is read, written or removed through it. A damaged/ that is not one only keeps the
// files that are no message in the inbox (see claim_messages).
void check_perch_parts(const std::filesystem::path& perch);

// Wakes whoever polls the perch.
void wake_poller(const std::filesystem::path& perch);
// The directory a poller watches for wake-ups, made again where it was removed or replaced
// by a file.
std::filesystem::path wake_directory(const std::filesystem::path& perch);
// Forgets earlier wake-ups, before a poller looks at the inbox.
void clear_wake_ups(const std::filesystem::path& perch);

// Remembers that `sender` wrote to the perch, so that the perch may answer it.
void note_sender(const std::filesystem::path& perch, std::string_view sender);
bool has_written(const std::filesystem::path& perch, std::string_view sender);
// Everyone who has written to the perch, sorted.
std::vector<std::string> known_senders(const std::filesystem::path& perch);

}  // namespace zarn
