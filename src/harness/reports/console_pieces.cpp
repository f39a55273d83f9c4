/*
 * Writes the text blocks that console formats have in common straight to the terminal, keeping no
 * state between calls. Each block ends with a flush, so it does not wait for later output to
 * appear. The results blocks and the summary read finished results, so they belong after the last
 * case.
 */
#include "harness/reports/console_pieces.hpp"

#include <algorithm>
#include <string>

#include "harness/reports/format_time.hpp"
#include "text/utf8.hpp"

namespace suite {

void write_run_line(Terminal& terminal, std::size_t count, std::optional<std::uint64_t> seed) {
  std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
  if (seed) line += " (shuffle seed: " + std::to_string(*seed) + ")";
  terminal.write(line + "\n");
  terminal.flush();
}

void write_still_running(Terminal& terminal, const CaseDescriptor& descriptor) {
  terminal.write("test " + std::string(descriptor.name) +
                 " has been running for over 60 seconds\n");
  terminal.flush();
}

// The title is written twice, above the outputs and again above the names. The output part is left
// out when no case has any.
void write_results_block(Terminal& terminal, std::string_view heading,
                         const std::vector<CaseResult>& results) {
  std::string title = "\n";
  title.append(heading).append(":\n");
  terminal.write(title);
  std::string outputs;
  for (const CaseResult& r : results) {
    if (r.output.empty()) continue;
    outputs += "---- " + std::string(r.descriptor.name) + " stdout ----\n";
    outputs += text::decode_lossy(r.output);
    outputs += "\n";
  }
  if (!outputs.empty()) terminal.write("\n" + outputs);
  terminal.write(title);
  // Sorting separate views leaves `results` in arrival order; a name that occurs twice is listed
  // twice.
  std::vector<std::string_view> names;
  names.reserve(results.size());
  for (const CaseResult& r : results)
    names.push_back(r.descriptor.name);
  std::sort(names.begin(), names.end());
  for (std::string_view name : names)
    terminal.write("    " + std::string(name) + "\n");
  terminal.flush();
}

// Only the verdict word is coloured. One failure among three cases could read "test result:
// FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.53s".
void write_summary(Terminal& terminal, bool colour, const RunTally& tally) {
  terminal.write("\ntest result: ");
  const bool ok = tally.passed_as_a_whole();
  write_coloured(terminal, colour, ok ? Colour::green : Colour::red, ok ? "ok" : "FAILED");
  terminal.write(". " + std::to_string(tally.passed) + " passed; " + std::to_string(tally.failed) +
                 " failed; " + std::to_string(tally.ignored) + " ignored; " +
                 std::to_string(tally.measured) + " measured; " +
                 std::to_string(tally.filtered_out) + " filtered out; finished in " +
                 seconds_fixed(tally.exec_time, 2) + "s\n\n");
  terminal.flush();
}

}  // namespace suite
