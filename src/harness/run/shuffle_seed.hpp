// The seed of a shuffled run, drawn from the system clock when none is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "harness/options/options.hpp"

namespace suite {

// The seed of a shuffled run: the given one, else the system clock's nanoseconds when
// shuffling is on, else nothing. A clock before 1970 stops the process.
std::optional<std::uint64_t> shuffle_seed_for(const RunOptions& options);

// The seed drawn at `now`: the nanoseconds since 1970 (modulo 2^64). A clock before 1970
// stops the process with a failure report.
std::uint64_t seed_from_clock(std::chrono::system_clock::time_point now);

}  // namespace suite
