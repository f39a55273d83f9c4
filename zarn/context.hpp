// What a zarn command works with: the console and the perch store it reaches out through,
// the decisions it makes, and the caller's home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zarn/console.hpp"
#include "zarn/decisions.hpp"
#include "zarn/perch_store.hpp"

namespace zarn {

struct Context {
  Console& console;
  PerchStore& store;
  Decisions decisions;
  std::optional<std::filesystem::path> home;  // HOME or USERPROFILE
};

// Where a run finds its files, taken from the environment once per run.
struct Locations {
  std::optional<std::filesystem::path> home;
  std::filesystem::path zarnery;  // QMR_HOME/zarnery, QMR_HOME defaulting to <home>/.qmr
};

// Throws CommandError (exit 1) when neither HOME (or USERPROFILE) nor QMR_HOME is set.
Locations find_locations();

// A description for a perch set up now by this run's caller.
PerchInfo describe_new_perch(const std::string& id);

}  // namespace zarn
