// Reading a compiled terminfo entry (term(5)): the legacy format with 16-bit numbers and
// the extended-number format with 32-bit numbers, each optionally followed by the section
// of user-defined capabilities, which are then known by their own names.
//
// The file is outside input: any content gives either a description or nothing, and
// every count and offset is checked against the bytes that are there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "harness/terminal/terminfo/description.hpp"

namespace suite::terminfo {

// Every count and size in the format is a signed 16-bit value, so no well-formed entry
// reaches 600 KiB; a larger file is not a terminal description.
inline constexpr std::size_t kMaxCompiledEntrySize = std::size_t{1} << 20;

// Nothing when the bytes are not a complete, consistent entry.
std::optional<TerminalDescription> parse_compiled_entry(std::string_view bytes);

// Nothing when the file is not a regular file, cannot be read, is larger than
// kMaxCompiledEntrySize or is not a valid entry.
std::optional<TerminalDescription> read_compiled_entry(const std::filesystem::path& file);

}  // namespace suite::terminfo
