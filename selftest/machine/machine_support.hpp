// What the machine fault tests share: private directories to run the suite in, and what
// a user would look at after a run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scenario_names.hpp"

namespace machine {

// What a run in which every scenario passed says at its end, counted from the names table.
inline const std::string kAllScenariosPassed =
    "test result: ok. " + std::to_string(selftest::kScenarioNames.size()) + " passed";

inline constexpr std::string_view kOutputError = "error: io error when listing tests: ";

// A fresh private directory for one test's temporary files.
std::filesystem::path fresh_temp_directory();

// What a sanitizer's runtime, not the suite, may leave in $TMPDIR: "tsan.rodata.<pid>".
inline constexpr std::string_view kSanitizerScratchPrefix = "tsan.rodata.";

// The paths of the entries of `dir`, sorted, without the sanitizer runtime's own files.
std::vector<std::string> entries(const std::filesystem::path& dir);

// The processes alive (not zombies) whose environment has TMPDIR set to `tmp`, as every
// process a suite run with that TMPDIR starts inherits it, or whose working directory or
// root lies in `tmp` (one that cleared its environment): their ids and command lines.
std::vector<std::string> processes_started_under(const std::filesystem::path& tmp);

}  // namespace machine
