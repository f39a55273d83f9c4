// The environment block of a child process: the parent's variables with the requested
// changes, names compared without regard to case as Windows does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace platform::win32 {

// The entries ("NAME=value") of the calling process's environment.
std::vector<std::wstring> current_environment();

// `entries` with each change applied in order: every entry of the same name is removed,
// and a set change appends the new entry. Entries whose name starts with "=" (the
// per-drive current directories) are kept unless a change names them. Nothing when a
// change cannot be written as an entry: an empty name, a name with "=" after its first
// character, or a NUL character in the name or value.
std::optional<std::vector<std::wstring>> apply_changes(std::vector<std::wstring> entries,
                                                       const std::vector<EnvChange>& changes);

// The block CreateProcessW takes: the entries sorted by name without regard to case, each
// ended by a NUL, and one more NUL at the end.
std::wstring environment_block(std::vector<std::wstring> entries);

}  // namespace platform::win32
