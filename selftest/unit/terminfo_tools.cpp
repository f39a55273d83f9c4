/*
 * Runs shell commands and prepares files for tests that compare against the system's terminfo
 * programs. The command helpers share one runner and differ in whether a nonzero status discards
 * the output. Where _WIN32 is defined nothing is run, the status stays -1, and programs therefore
 * count as absent.
 */
#include "terminfo_tools.hpp"

#include <cstdio>
#include <fstream>

namespace terminfo_tools {
namespace {

struct CommandRun {
  int status = -1;
  std::string output;
};

CommandRun run(const std::string& command) {
  CommandRun result;
#ifndef _WIN32
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, count);
  // pclose waits for the command and returns its wait status, which is 0 only after a normal exit
  // with code 0.
  result.status = ::pclose(pipe);
#else
  (void)command;
#endif
  return result;
}

}  // namespace

std::optional<std::string> run_command(const std::string& command) {
  auto result = run(command);
  if (result.status != 0) return std::nullopt;
  return std::move(result.output);
}

std::string command_output(const std::string& command) {
  return run(command).output;
}

bool have_program(const std::string& name) {
  return run_command("command -v " + shell_quote(name) + " >/dev/null 2>&1").has_value();
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added, and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::vector<DatabaseEntry> system_database_entries(bool with_links) {
  std::vector<DatabaseEntry> entries;
  for (const std::filesystem::path root :
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    // With the error code a root that does not exist yields an empty range instead of an
    // exception.
    std::error_code error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root, error)) {
      // is_regular_file follows links, so a link to a file passes here and is sorted out by the
      // next test.
      if (item.path().parent_path() == root || !item.is_regular_file()) continue;
      if (with_links || !item.is_symlink()) entries.push_back({root, item.path()});
    }
  }
  return entries;
}

void write_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool compile_terminfo(const std::filesystem::path& database, std::string_view source) {
  const auto source_file = database / "source.ti";
  write_file(source_file, source);
  return run_command("tic -x -o " + shell_quote(database.string()) + " " +
                     shell_quote(source_file.string()) + " 2>/dev/null")
      .has_value();
}

}  // namespace terminfo_tools
