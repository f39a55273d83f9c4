// The perch store on disk: the zarnery (zarnery.hpp) and the perches' inboxes, wake-ups and
// sender records (mailbox.hpp), under QMR_HOME/zarnery.
#pragma once

#include <filesystem>

#include "zarn/perch_store.hpp"
#include "zarn/store_steps.hpp"
#include "zarn/zarnery.hpp"

namespace zarn {

// Plays two parts at once: the store that commands work with, and the single steps that the
// zarnery and the mailbox functions are given to call. Because those steps are virtual, a subclass
// can change one of them and leave the rest of the sequence as it is.
class FileStore : public PerchStore, public StoreSteps {
 public:
  // Only keeps the path; explicit, so that a bare path is not taken for a store by conversion.
  explicit FileStore(std::filesystem::path zarnery_root) : zarnery_(std::move(zarnery_root)) {}

  bool has_perch(std::string_view id) override;
  std::vector<std::string> ids() override;
  std::optional<std::string> info_text(std::string_view id) override;
  std::optional<PerchInfo> info(std::string_view id) override;
  std::string shown_info_text(std::string_view id) override;

  void set_up(const PerchInfo& info) override;
  bool remove(std::string_view id) override;
  void clear_debris(std::string_view id) override;
  void check_parts(std::string_view id) override;

  void store(std::string_view to, const Message& message) override;
  void wake(std::string_view id) override;
  std::size_t pending(std::string_view id) override;
  bool normal_message_waiting(std::string_view id) override;
  // What is claimed is described by the returned value and not remembered here, so the caller has
  // to keep it to read, release or give back the messages.
  Claim claim(std::string_view id) override;
  std::optional<Message> read(const ClaimedMessage& claimed, std::string& problem) override;
  void release(const ClaimedMessage& claimed) override;
  void give_back(const std::vector<ClaimedMessage>& claimed) override;

  // The caller owns the watch.
  std::unique_ptr<os::DirectoryWatch> watch_wake_ups(std::string_view id) override;
  void clear_wake_ups(std::string_view id) override;

  bool has_written(std::string_view id, std::string_view sender) override;
  std::vector<std::string> known_senders(std::string_view id) override;

  // Takes a directory, not an id like the members above.
  void mark_ready(const std::filesystem::path& directory) override;
  // Nothing to do on disk; a subclass may put something here.
  void setup_last_step() override {}
  os::FileRead read_claimed(const ClaimedMessage& claimed, std::size_t head) override;
  void remove_handed_out(const os::Directory& inbox, const std::filesystem::path& name) override;

 protected:
  // The directory of the perch `id`, for messages.
  std::filesystem::path perch_directory(std::string_view id) const { return zarnery_.perch(id); }

 private:
  // The only state held in memory.
  Zarnery zarnery_;
};

}  // namespace zarn
