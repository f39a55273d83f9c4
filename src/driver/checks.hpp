// The checks a scenario makes. A failed check writes its failure report and ends the
// scenario at once (suite::CheckFailure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "driver/checked.hpp"
#include "driver/tool_command.hpp"
#include "harness/cases/source_pos.hpp"
#include "platform/result.hpp"

namespace driver {

using suite::SourcePos;

// A run, a start or a fixture step is judged where it ends, by Checked::expect
// (checked.hpp), which reports through fail_run and fail_unexpected.

// Status check: "assertion `left == right` failed[: message]", then the two values.
void check_status(std::int32_t actual, std::int32_t expected, SourcePos pos,
                  std::string_view message);
void check_status(std::int32_t actual, std::int32_t expected, SourcePos pos);

// Presence check: the text holds the token (or, with two tokens, the first or else the
// second); otherwise the prefix (ending in "got: ") and the whole text.
void check_contains(std::string_view text, std::string_view token, SourcePos pos,
                    std::string_view prefix);
void check_contains_either(std::string_view text, std::string_view first, std::string_view second,
                           SourcePos pos, std::string_view prefix);
// Absence check: the text holds none of the tokens.
void check_absent(std::string_view text, std::string_view token, SourcePos pos,
                  std::string_view prefix);
void check_absent_both(std::string_view text, std::string_view first, std::string_view second,
                       SourcePos pos, std::string_view prefix);

// Emptiness check: the stream holds no bytes; otherwise the message alone.
void check_empty(std::string_view bytes, SourcePos pos, std::string_view message);
// Existence check: the path exists (an error while looking counts as missing); otherwise
// "assertion failed: " and the condition text.
void check_exists(const std::filesystem::path& path, SourcePos pos, std::string_view condition);

// A condition the scenario judges with a message of its own.
void check_that(bool condition, SourcePos pos, const std::string& message);

// A look at a background run that failed (BackgroundRun::poll_exit, exit_within) ends the
// scenario: "try_wait failed: " and the error.
[[noreturn]] void fail_look(const std::error_code& error, SourcePos pos);

}  // namespace driver
