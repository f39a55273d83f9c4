// What a zarn command works with: the world it reaches out through, the decisions it
// makes, and where it finds its files, taken from the environment once per run.
#pragma once

#include <filesystem>
#include <optional>

#include "zarn/decisions.hpp"
#include "zarn/world.hpp"
#include "zarn/zarnery.hpp"

namespace zarn {

struct Context {
  World& world;
  Decisions decisions;
  std::optional<std::filesystem::path> home;  // HOME or USERPROFILE
  Zarnery zarnery;  // QMR_HOME/zarnery, QMR_HOME defaulting to <home>/.qmr
};

Context load_context(World& world, const Decisions& decisions);

// A description for a perch set up now by this run's caller.
PerchInfo describe_new_perch(const std::string& id);

}  // namespace zarn
