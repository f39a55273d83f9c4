// The zarnery: one directory per perch under QMR_HOME/zarnery.
//
//   <id>/info.json   who set the perch up (PerchInfo)
//   <id>/ready       present once the perch is complete
//   <id>/inbox/      stored messages, see mailbox.hpp
//   <id>/wake/       an entry added here wakes the perch's poller
//   <id>/senders/    one empty file per perch that has written to this one
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn/perch_info.hpp"
#include "zarn/store_steps.hpp"

namespace zarn {

class Zarnery {
 public:
  explicit Zarnery(std::filesystem::path root) : root_(std::move(root)) {}

  // The perch directory of a valid id, or of a name a stored perch may have (see
  // perch_id.hpp); a usage error (exit 2) for any other.
  std::filesystem::path perch(std::string_view id) const;
  // Whether a perch has exactly the name `id` (a perch "Box" is no perch "box", also where
  // the file system ignores case).
  bool has_perch(std::string_view id) const;

  // Creates the perch, or refreshes its description keeping its messages. Refuses (exit 1)
  // an id that differs only in case from a perch's id. Parts of the wrong kind are moved
  // aside and made again; what killed setups left is removed. The perch is
  // complete (inbox, wake, senders, description, ready marker) or absent: a failed setup
  // leaves no perch behind, and a stop racing it leaves the outcome of one of the two.
  // `steps` marks the perch ready and hears of its last step.
  void setup(const PerchInfo& info, StoreSteps& steps) const;
  // Removes the perch at once for every other process: it is renamed away first, then
  // deleted. Answers whether there was one.
  bool remove(std::string_view id) const;

  // The name of the perch that `id` names up to case ("Box" for "box"), when there is one:
  // `id` itself when a perch has exactly that name.
  std::optional<std::string> name_on_disk(std::string_view id) const;

  // The ids of every perch, sorted: those set up under earlier rules as well. Throws
  // CommandError (exit 1) when the zarnery cannot be listed; none is there yet is no error.
  std::vector<std::string> ids() const;
  // A perch's info.json, or nothing when it has none that is a description (missing, not a
  // regular file, too large). Throws CommandError (exit 1) when it cannot be read.
  std::optional<std::string> info_text(std::string_view id) const;
  std::optional<PerchInfo> info(std::string_view id) const;

 private:
  // The names in the zarnery, as ids() lists it.
  std::vector<std::string> names() const;
  void remove_tombs() const;
  void remove_abandoned_builds() const;

  std::filesystem::path root_;
};

}  // namespace zarn
