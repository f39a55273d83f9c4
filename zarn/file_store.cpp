/*
 * Turns each perch id into its directory through the zarnery and hands the work to the zarnery
 * itself or to the functions that work on a perch's directory. Setting up, claiming, reading and
 * releasing also pass this store along, so that the code doing them can call back into its virtual
 * members. Storing and waking are separate calls: a caller that wants the poller to notice a
 * message stores it first and wakes afterwards.
 */
#include "zarn/file_store.hpp"

#include "zarn/errors.hpp"
#include "zarn/files.hpp"
#include "zarn/mailbox.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace fs = std::filesystem;

bool FileStore::has_perch(std::string_view id) {
  return zarnery_.has_perch(id);
}

std::vector<std::string> FileStore::ids() {
  return zarnery_.ids();
}

std::optional<std::string> FileStore::info_text(std::string_view id) {
  return zarnery_.info_text(id);
}

std::optional<PerchInfo> FileStore::info(std::string_view id) {
  return zarnery_.info(id);
}

std::string FileStore::shown_info_text(std::string_view id) {
  const fs::path description = zarnery_.perch(id) / "info.json";
  auto text = zarnery_.info_text(id);
  // Tells a description that is there but cannot be read from one that is absent. The perch is
  // looked at too, so an id without a perch falls through to NO_PERCH below.
  if (!text && zarnery_.has_perch(id) && os::entry_kind(description) != os::EntryKind::missing) {
    throw CommandError(kExitFailure, "zarn: " + shown(utf8_text(description)) +
                                         " is not a description zarn can read (not a regular "
                                         "file, or too large); it is not followed");
  }
  // Also reached when the perch exists but has no info.json: that is reported as NO_PERCH as well.
  if (!text) throw no_perch_error(std::string(id));
  return std::move(*text);
}

void FileStore::set_up(const PerchInfo& info) {
  zarnery_.setup(info, *this);
}

bool FileStore::remove(std::string_view id) {
  return zarnery_.remove(id);
}

void FileStore::clear_debris(std::string_view id) {
  // The zarn:: is needed here and in the like calls below: inside the class the member's name
  // hides the free function's.
  zarn::clear_debris(zarnery_.perch(id));
}

void FileStore::check_parts(std::string_view id) {
  check_perch_parts(zarnery_.perch(id));
}

void FileStore::store(std::string_view to, const Message& message) {
  const fs::path perch = zarnery_.perch(to);
  // The sender is noted before the message is stored, so a failure in between leaves a noted
  // sender without a message, never a stored message whose sender is unknown.
  note_sender(perch, message.from);
  store_message(perch, message);
}

void FileStore::wake(std::string_view id) {
  wake_poller(zarnery_.perch(id));
}

std::size_t FileStore::pending(std::string_view id) {
  return pending_messages(zarnery_.perch(id));
}

bool FileStore::normal_message_waiting(std::string_view id) {
  return zarn::normal_message_waiting(zarnery_.perch(id));
}

Claim FileStore::claim(std::string_view id) {
  return claim_messages(*this, zarnery_.perch(id));
}

std::optional<Message> FileStore::read(const ClaimedMessage& claimed, std::string& problem) {
  return read_claimed_message(*this, claimed, problem);
}

void FileStore::release(const ClaimedMessage& claimed) {
  release_message(*this, claimed);
}

void FileStore::give_back(const std::vector<ClaimedMessage>& claimed) {
  return_messages(claimed);
}

std::unique_ptr<os::DirectoryWatch> FileStore::watch_wake_ups(std::string_view id) {
  return std::make_unique<os::DirectoryWatch>(wake_directory(zarnery_.perch(id)));
}

void FileStore::clear_wake_ups(std::string_view id) {
  zarn::clear_wake_ups(zarnery_.perch(id));
}

bool FileStore::has_written(std::string_view id, std::string_view sender) {
  return zarn::has_written(zarnery_.perch(id), sender);
}

std::vector<std::string> FileStore::known_senders(std::string_view id) {
  return zarn::known_senders(zarnery_.perch(id));
}

void FileStore::mark_ready(const fs::path& directory) {
  // Written aside and renamed in like the description, so that a link planted in its place
  // is replaced rather than followed.
  write_atomically(directory / "ready", {});
}

os::FileRead FileStore::read_claimed(const ClaimedMessage& claimed, std::size_t head) {
  return read_claimed_file(claimed, head);
}

void FileStore::remove_handed_out(const os::Directory& inbox, const fs::path& name) {
  std::error_code error;
  if (inbox.remove(name, error)) return;
  // Already gone counts as removed, since the aim is only that the file is no longer there. The
  // look reads no content and leaves `error` alone, so what is thrown below carries the reason the
  // removal failed.
  if (inbox.read_regular(name, 0).outcome == os::FileRead::Outcome::missing) return;
  throw fs::filesystem_error("cannot remove", inbox.path() / name, error);
}

}  // namespace zarn
