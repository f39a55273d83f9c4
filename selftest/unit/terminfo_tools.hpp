// Test tools around the system's own terminfo programs (tic, tput), which serve as the
// reference for the reader and the interpreter. Tests skip when the programs are absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_directory.hpp"

namespace terminfo_tools {

// Standard output of a shell command that exited with status 0; nothing otherwise.
std::optional<std::string> run_command(const std::string& command);
// Standard output of a shell command whatever its exit status.
std::string command_output(const std::string& command);

bool have_program(const std::string& name);
std::string shell_quote(std::string_view text);

using selftest::ScratchDirectory;

// The entries of the installed terminal database: the files in the subdirectories of
// /etc/terminfo, /lib/terminfo and /usr/share/terminfo, with links or without them.
struct DatabaseEntry {
  std::filesystem::path root;
  std::filesystem::path file;
};
std::vector<DatabaseEntry> system_database_entries(bool with_links);

// Writes `text` to `file` (creating its parent directories).
void write_file(const std::filesystem::path& file, std::string_view text);

// Compiles terminfo source with the system's compiler into `database`; user-defined
// capabilities are kept. False when the compiler rejects it.
bool compile_terminfo(const std::filesystem::path& database, std::string_view source);

}  // namespace terminfo_tools
