// The installed terminal database against the system's own tput: for every entry that
// can show more than two colours, a green foreground and a reset are the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "harness/terminal/terminfo/compiled_entry.hpp"
#include "harness/terminal/terminfo/description_terminal.hpp"
#include "terminfo_tools.hpp"

namespace {

using suite::terminfo::DescriptionTerminal;

struct Written {
  std::string foreground, reset;
};

Written what_the_terminal_writes(suite::terminfo::TerminalDescription description) {
  std::string sink;
  DescriptionTerminal terminal(std::move(description), [&](std::string_view bytes) {
    sink.append(bytes);
    return platform::Result<void>();
  });
  Written written;
  terminal.set_foreground(suite::Colour::green);
  written.foreground = std::exchange(sink, {});
  terminal.reset();
  written.reset = std::exchange(sink, {});
  return written;
}

// The arguments of tput that give what reset writes: the same capability, with all nine
// parameters of "sgr" off.
std::string reset_arguments(const suite::terminfo::TerminalDescription& description) {
  if (description.string_capability("sgr0")) return "sgr0";
  if (description.string_capability("sgr")) return "sgr 0 0 0 0 0 0 0 0 0";
  return "op";
}

// tput writes a string that takes no parameters as it is, %-codes and all; the terminal
// interprets every string.
bool tput_interprets(const suite::terminfo::TerminalDescription& description,
                     const std::string& arguments) {
  const auto* capability = description.string_capability(arguments.substr(0, arguments.find(' ')));
  return capability == nullptr || capability->find('%') == std::string::npos ||
         capability->find("%p") != std::string::npos;
}

TEST(TerminfoOracleTest, ColoursAndResetsAsTheSystemTputDoes) {
  if (!terminfo_tools::have_program("tput")) GTEST_SKIP() << "tput is not installed";
  std::size_t compared = 0, resets_compared = 0;
  // Links are other names of entries compared already.
  for (const auto& entry : terminfo_tools::system_database_entries(false)) {
    auto description = suite::terminfo::read_compiled_entry(entry.file);
    ASSERT_TRUE(description) << entry.file;
    if (description->colour_count() <= 2) continue;

    const auto tput = "TERMINFO=" + terminfo_tools::shell_quote(entry.root.string()) + " tput -T " +
                      terminfo_tools::shell_quote(entry.file.filename().string()) + " ";
    const auto arguments = reset_arguments(*description);
    const bool compare_reset = tput_interprets(*description, arguments);
    const auto written = what_the_terminal_writes(std::move(*description));
    EXPECT_EQ(written.foreground, terminfo_tools::command_output(tput + "setaf 2")) << entry.file;
    ++compared;
    if (compare_reset) {
      EXPECT_EQ(written.reset, terminfo_tools::command_output(tput + arguments)) << entry.file;
      ++resets_compared;
    }
  }
  if (compared == 0) GTEST_SKIP() << "no terminfo database installed";
  std::cout << "entries compared with tput: " << compared << " (resets: " << resets_compared
            << ")\n";
}

}  // namespace
