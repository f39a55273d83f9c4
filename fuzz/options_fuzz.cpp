// The command line and the runner's variables: any arguments and any environment give
// settings, help or a rejection, never a crash.
//
// Input: an environment block ("NAME=value" lines) and the arguments after the program
// path, all separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "harness/options/options.hpp"

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts =
      split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
  std::map<std::string, std::string> environment;
  for (const std::string& line : split(parts.front(), '\n')) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    environment[line.substr(0, equals)] = line.substr(equals + 1);
  }
  parts.front() = "native_zarn";

  const suite::ParseContext context{
      .get_env = [&](const std::string& name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
      }};
  const suite::ParseResult result = suite::parse_options(parts, context);

  if (const auto* options = std::get_if<suite::RunOptions>(&result)) {
    if (options->test_threads == 0u) std::abort();
    if (options->logfile.has_value() != !options->warnings.empty()) std::abort();
  } else if (const auto* help = std::get_if<suite::HelpRequested>(&result)) {
    if (help->text.empty()) std::abort();
  } else if (std::get<suite::Rejection>(result).message.empty()) {
    std::abort();
  }
  return 0;
}
