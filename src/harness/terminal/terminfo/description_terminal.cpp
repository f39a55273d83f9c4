/*
 * Turns colour requests into the description's escape sequences: a capability is looked up,
 * expanded with its parameters, stripped of delays and sent through the same write as plain text.
 * A failing sink therefore throws from colour changes and resets too.
 */
#include "harness/terminal/terminfo/description_terminal.hpp"

#include <array>
#include <utility>

#include "harness/terminal/terminfo/delays.hpp"
#include "platform/error_text.hpp"

namespace suite::terminfo {

// Members are initialised in declaration order, so the count is taken from description_ after the
// move has filled it.
DescriptionTerminal::DescriptionTerminal(TerminalDescription description, OutputSink sink)
    : description_(std::move(description)),
      colour_count_(description_.colour_count()),
      sink_(std::move(sink)) {}

void DescriptionTerminal::write(std::string_view text) {
  if (const platform::Result<void> written = sink_(text); !written)
    throw OutputError(platform::describe_error(written.error()));
}

void DescriptionTerminal::set_foreground(Colour colour) {
  const auto number = static_cast<std::int32_t>(colour);
  const auto* setaf = description_.string_capability("setaf");
  // With a count of 8, numbers 0 to 7 pass.
  if (setaf == nullptr || number < 0 || number >= colour_count_) return;
  const std::array<Value, 1> parameters = {number};
  write_capability(*setaf, parameters);
}

void DescriptionTerminal::reset() {
  for (const auto name : {"sgr0", "sgr", "op"}) {
    if (const auto* capability = description_.string_capability(name)) {
      write_capability(*capability, {});
      return;
    }
  }
}

void DescriptionTerminal::write_capability(const std::string& capability,
                                           std::span<const Value> parameters) {
  // Delays are removed after expansion, so one whose digits come from a parameter is recognised
  // too.
  write(remove_delays(expand_parameterized(capability, parameters, statics_)));
}

}  // namespace suite::terminfo
