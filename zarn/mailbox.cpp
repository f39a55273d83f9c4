#include "zarn/mailbox.hpp"

#include <algorithm>
#include <memory>
#include <system_error>

#include "zarn/errors.hpp"
#include "zarn/files.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMessageSuffix = ".msg";

// Temporary files start with a dot, claimed ones have another suffix.
bool is_stored_message_name(std::string_view name) {
  return name.size() > kMessageSuffix.size() && name.front() != '.' &&
         name.ends_with(kMessageSuffix);
}

bool is_stored_message(const fs::path& file) {
  return is_stored_message_name(utf8_text(file.filename()));
}

// An inbox that cannot be listed is an error at once: a poller that took it for empty would
// wait for ever with messages in it.
CommandError cannot_list(const fs::path& inbox, const std::error_code& error) {
  return CommandError(kExitFailure, "zarn: cannot list the inbox " + shown(utf8_text(inbox)) +
                                        ": " + error.message());
}

// Whatever has the inbox's place, or nothing, it is no inbox.
os::Directory inbox_or_error(std::optional<os::Directory> inbox, const fs::path& perch,
                             std::error_code error) {
  if (error == std::errc::no_such_file_or_directory)
    error = std::make_error_code(std::errc::not_a_directory);
  if (!inbox) throw cannot_list(perch / "inbox", error);
  return std::move(*inbox);
}

// The inbox, held open while it is listed and its entries claimed: reached through the perch
// held open, so that neither an inbox nor a perch that is a link, or swapped for one, is
// followed. Two descriptors for a moment, one while it is held.
os::Directory open_inbox(const fs::path& perch) {
  std::error_code error;
  const auto held_perch = os::Directory::open(perch, error);
  auto inbox = held_perch ? held_perch->open_child("inbox", error) : std::nullopt;
  return inbox_or_error(std::move(inbox), perch, error);
}

// The inbox opened by its path (a link in its own place is still refused), with one
// descriptor: a command left with one can still count the messages. Only for counting,
// which reads no message and changes nothing.
os::Directory open_inbox_to_count(const fs::path& perch) {
  std::error_code error;
  auto inbox = os::Directory::open(perch / "inbox", error);
  return inbox_or_error(std::move(inbox), perch, error);
}

// Every entry of the inbox.
std::vector<fs::path> inbox_entries(const os::Directory& inbox) {
  std::vector<fs::path> entries;
  try {
    for (const fs::path& name : inbox.names())
      entries.push_back(inbox.path() / name);
  } catch (const fs::filesystem_error& error) {
    throw cannot_list(inbox.path(), error.code());
  }
  return entries;
}

std::vector<fs::path> stored_messages(const os::Directory& inbox) {
  std::vector<fs::path> files;
  for (fs::path& file : inbox_entries(inbox)) {
    if (is_stored_message(file)) files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A handed-out message is renamed to this before it is removed, never to be handed out again.
constexpr std::string_view kHandedOutPrefix = ".handed-out-";

// What killed writers left (temporary files) and messages already handed out go.
void remove_inbox_debris(const os::Directory& inbox) {
  for (const fs::path& entry : inbox_entries(inbox)) {
    if (utf8_text(entry.filename()).starts_with(kHandedOutPrefix)) inbox.remove(entry.filename());
  }
  remove_debris(inbox);
}

fs::path sender_record(const fs::path& perch, std::string_view sender) {
  return perch / "senders" / utf8_path(sender);
}

// A part of the perch as a directory of its own, created when a perch written by other
// means lacks it. Never creates the perch itself: one removed meanwhile stays removed.
fs::path perch_part(const fs::path& perch, const char* name) {
  require_own_directory(perch / name, true);
  return perch / name;
}

}  // namespace

std::string encode_message(const Message& message) {
  return "from: " + message.from + "\ndeferred: " + (message.deferred ? "yes" : "no") + "\n\n" +
         message.body;
}

std::optional<Message> decode_message(std::string_view content) {
  const std::size_t end_of_header = content.find("\n\n");
  if (end_of_header == std::string_view::npos) return std::nullopt;
  Message message;
  message.body = std::string(content.substr(end_of_header + 2));
  bool has_sender = false;
  std::string_view header = content.substr(0, end_of_header + 1);
  while (!header.empty()) {
    const std::size_t end_of_line = header.find('\n');
    const std::string_view line = header.substr(0, end_of_line);
    header.remove_prefix(end_of_line + 1);
    if (line.starts_with("from: ")) {
      message.from = std::string(line.substr(6));
      has_sender = true;
    } else if (line == "deferred: yes") {
      message.deferred = true;
    }
  }
  if (!has_sender) return std::nullopt;
  return message;
}

void store_message(const fs::path& perch, const Message& message) {
  // Both the temporary file and its rename go through the inbox held open: an inbox (or
  // perch) swapped for a link meanwhile never receives the message.
  write_atomically(open_own_directory(perch, "inbox", false),
                   unique_stamp() + std::string(kMessageSuffix), encode_message(message));
}

namespace {

// What a poller reads of a claimed file at first: its header. The body is read when the
// message is handed out, so that a poller holds one message in memory at a time.
constexpr std::size_t kHeadBytes = 65536;

// Why a claimed file is no message, or nothing when `read` holds one (its header at least).
// A read that failed is no verdict on the file: the caller leaves it for another try.
std::optional<std::string> not_a_message(const os::FileRead& read,
                                         std::optional<Message>& message) {
  using Outcome = os::FileRead::Outcome;
  switch (read.outcome) {
    case Outcome::read:
      message = decode_message(read.content);
      if (message) return std::nullopt;
      return "is not a message zarn can read";
    case Outcome::not_regular:
      return "is not a regular file (a link, a directory or a special file)";
    case Outcome::too_large:
      return "is larger than a message can be (" + std::to_string(kMaxMessageFileBytes) + " bytes)";
    case Outcome::forbidden:
      return "cannot be read: " + read.error.message();
    case Outcome::missing:
    case Outcome::failed:
      break;
  }
  return std::nullopt;
}

// A poller that may not remove what it hands out would hand the same message out on every
// poll: it claims nothing, and says why.
void require_write_access(const os::Directory& inbox) {
  const std::error_code error = inbox.write_access();
  if (error) {
    throw CommandError(kExitFailure, "zarn: cannot claim messages in the inbox " +
                                         shown(utf8_text(inbox.path())) + ": " + error.message());
  }
}

// Locks the message `file` where it lies. False when another poller holds it, or the sender
// that renamed it in has not let go of it yet (the sender wakes the pollers once it has), or
// it went meanwhile (handed out by a poller whose lock came first); throws when the lock
// cannot be taken for another reason (no descriptor left).
bool claim_file(const os::Directory& inbox, const fs::path& file, os::FileLock& lock) {
  lock = inbox.lock_existing(file.filename());
  switch (lock.state()) {
    case os::FileLock::State::held:
      return inbox.guarded(lock, file.filename());
    case os::FileLock::State::unusable:
      return true;  // no message either: its read says why, and it is moved aside
    case os::FileLock::State::busy:
    case os::FileLock::State::missing:
      return false;
    case os::FileLock::State::failed:
      break;
  }
  throw CommandError(
      kExitFailure, "zarn: cannot claim " + shown(utf8_text(file)) + ": " + lock.error().message());
}

}  // namespace

Claim claim_messages(StoreSteps& steps, const fs::path& perch) {
  const auto inbox = std::make_shared<const os::Directory>(open_inbox(perch));
  remove_inbox_debris(*inbox);
  Claim claim;
  const std::vector<fs::path> stored = stored_messages(*inbox);
  if (!stored.empty()) require_write_access(*inbox);
  for (const fs::path& file : stored) {
    os::FileLock lock;
    try {
      if (!claim_file(*inbox, file, lock)) continue;
    } catch (const CommandError&) {
      // Out of descriptors, say: what is claimed goes out now, the rest waits for the next
      // poll; with nothing claimed it is the poll's error.
      if (claim.messages.empty() && claim.set_aside.empty()) throw;
      break;
    }
    ClaimedMessage claimed{{}, file, std::make_shared<os::FileLock>(std::move(lock)), inbox};
    const os::FileRead read = steps.read_claimed(claimed, kHeadBytes);
    if (read.outcome == os::FileRead::Outcome::missing) continue;  // its perch was stopped
    std::optional<Message> message;
    const auto problem = not_a_message(read, message);
    if (message) {
      message->body.clear();  // read again when it is handed out
      claimed.message = std::move(*message);
      claim.messages.push_back(std::move(claimed));
      continue;
    }
    if (!problem) {  // it could not be read now: it stays for the next try
      return_messages({claimed});
      claim.unread.push_back({file, read.error.message()});
      continue;
    }
    // Moved aside, so that it never holds up the messages after it; where the perch cannot
    // take it, it stays and is skipped. Moved from the held inbox into damaged/ held as well:
    // for this moment the poller holds two parts of the perch.
    std::error_code error;
    std::string reason;
    const fs::path aside = perch / "damaged" / file.filename();
    try {
      const os::Directory damaged = open_own_directory(perch, "damaged", true);
      inbox->move_into(file.filename(), damaged, file.filename(), error);
      reason = error.message();
    } catch (const fs::filesystem_error& damaged) {
      error = damaged.code();
      reason = shown(damaged.what());
    }
    // Gone meanwhile: a file no lock can hold (one zarn may not read, say) is claimed by every
    // poller that finds it, and another one set it aside first.
    if (error && inbox->read_regular(file.filename(), 0).outcome == os::FileRead::Outcome::missing)
      continue;
    if (error) {
      return_messages({claimed});
      claim.skipped.push_back({file, *problem, "cannot move it aside: " + reason});
    } else {
      claim.set_aside.push_back({file, aside, *problem});
    }
  }
  return claim;
}

os::FileRead read_claimed_file(const ClaimedMessage& claimed, std::size_t head) {
  if (claimed.lock->state() == os::FileLock::State::held)
    return claimed.lock->read(kMaxMessageFileBytes, head);
  return claimed.inbox->read_regular(claimed.file.filename(), kMaxMessageFileBytes, head);
}

std::optional<Message> read_claimed_message(StoreSteps& steps, const ClaimedMessage& claimed,
                                            std::string& problem) {
  const os::FileRead read = steps.read_claimed(claimed, static_cast<std::size_t>(-1));
  std::optional<Message> message;
  if (read.outcome == os::FileRead::Outcome::read) message = decode_message(read.content);
  if (!message) {
    problem = read.outcome == os::FileRead::Outcome::failed ? read.error.message()
                                                            : "it changed since it was claimed";
  }
  return message;
}

void release_message(StoreSteps& steps, const ClaimedMessage& claimed) {
  // First renamed to a name no poller takes, so that it is never handed out again: not while
  // its removal is pending (Windows keeps the name of a file still open), nor where the
  // removal fails. The next claim removes what is left under that name. The lock goes last,
  // so that a poller that opened the file before it went finds it gone once it gets the lock.
  const fs::path name = claimed.file.filename();
  const fs::path handed_out = utf8_path(std::string(kHandedOutPrefix) + utf8_text(name));
  std::error_code renamed;
  claimed.inbox->rename(name, handed_out, renamed);
  std::error_code unremoved;
  try {
    // A perch stopped meanwhile took the file along.
    steps.remove_handed_out(*claimed.inbox, renamed ? name : handed_out);
  } catch (const fs::filesystem_error& failure) {
    unremoved = failure.code();
  }
  claimed.lock->release();
  if (renamed && unremoved) {
    throw CommandError(kExitFailure, "zarn: cannot remove " + shown(utf8_text(claimed.file)) +
                                         " after handing it out (" + unremoved.message() +
                                         "); the next poll may hand it out again");
  }
}

void return_messages(const std::vector<ClaimedMessage>& claimed) {
  for (const ClaimedMessage& message : claimed)
    message.lock->release();
}

bool normal_message_waiting(const fs::path& perch) {
  const os::Directory inbox = open_inbox(perch);
  remove_inbox_debris(inbox);
  for (const fs::path& file : stored_messages(inbox)) {
    const os::FileRead read = inbox.read_regular(file.filename(), kMaxMessageFileBytes, kHeadBytes);
    // A file claimed meanwhile is another poller's; one that is no message is due for a
    // claim, which sets it aside.
    if (read.outcome == os::FileRead::Outcome::missing) continue;
    const auto message =
        read.outcome == os::FileRead::Outcome::read ? decode_message(read.content) : std::nullopt;
    if (!message || !message->deferred) return true;
  }
  return false;
}

std::size_t pending_messages(const fs::path& perch) {
  const os::Directory inbox = open_inbox_to_count(perch);
  try {
    return inbox.count_names(is_stored_message_name);
  } catch (const fs::filesystem_error& error) {
    throw cannot_list(inbox.path(), error.code());
  }
}

void check_perch_parts(const fs::path& perch) {
  // A part that is missing is made when it is needed (a perch written by other means may
  // lack wake and senders); one that is there must be a directory of its own.
  for (const char* part : {"inbox", "wake", "senders"}) {
    if (os::entry_kind(perch / part) != os::EntryKind::missing)
      require_own_directory(perch / part, false);
  }
}

void clear_debris(const fs::path& perch) {
  remove_inbox_debris(open_inbox(perch));
  // Through the perch held open, and one part of it at a time.
  const auto held = os::Directory::open(perch);
  if (!held) return;
  remove_debris(*held);
  if (const auto senders = held->open_child("senders")) remove_debris(*senders);
}

void wake_poller(const fs::path& perch) {
  open_own_directory(perch, "wake", true).make_empty_file(unique_stamp());
}

fs::path wake_directory(const fs::path& perch) {
  return perch_part(perch, "wake");
}

void clear_wake_ups(const fs::path& perch) {
  // Listed and emptied through the perch directory held open: a wake directory swapped for a
  // link is never followed to remove what the link points at.
  const auto opened = os::Directory::open(perch);
  const auto wake = opened ? opened->open_child("wake") : std::nullopt;
  if (!wake) return;
  std::vector<fs::path> names;
  try {
    names = wake->names();
  } catch (const fs::filesystem_error&) {
    return;  // none to forget: the poller looks at the inbox all the same
  }
  for (const fs::path& name : names)
    wake->remove(name);
}

void note_sender(const fs::path& perch, std::string_view sender) {
  // Made through the senders directory held open: a link planted under a sender's name is
  // replaced, never followed to truncate what it points at, and a senders directory swapped
  // for a link is refused.
  open_own_directory(perch, "senders", true).make_empty_file(utf8_path(sender));
}

bool has_written(const fs::path& perch, std::string_view sender) {
  return is_own_directory(perch / "senders") &&
         os::entry_kind(sender_record(perch, sender)) == os::EntryKind::regular;
}

std::vector<std::string> known_senders(const fs::path& perch) {
  std::vector<std::string> senders;
  // Listed through the perch directory: a senders directory that is a link lists nothing.
  const auto opened = os::Directory::open(perch);
  const auto directory = opened ? opened->open_child("senders") : std::nullopt;
  std::vector<fs::path> names;
  try {
    if (directory) names = directory->names();
  } catch (const fs::filesystem_error&) {
    return senders;
  }
  for (const fs::path& name : names) {
    // Names no sender can have (left by older versions, or put there by hand) are no one's.
    std::string sender = utf8_text(name);
    if (!perch_id_problem(sender)) senders.push_back(std::move(sender));
  }
  std::sort(senders.begin(), senders.end());
  return senders;
}

}  // namespace zarn
