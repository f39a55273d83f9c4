// The terminal facility driven by a terminal description: colours are the description's
// own escape sequences, written inline with the text.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <system_error>

#include "harness/terminal/terminal.hpp"
#include "harness/terminal/terminfo/description.hpp"
#include "harness/terminal/terminfo/tparm.hpp"
#include "platform/result.hpp"

namespace suite::terminfo {

// Where the bytes go: all of them at once, or an error.
using OutputSink = std::function<platform::Result<void>(std::string_view)>;

class DescriptionTerminal final : public Terminal {
 public:
  DescriptionTerminal(TerminalDescription description, OutputSink sink);

  // A failed write throws OutputError with the system's error text.
  void write(std::string_view text) override;
  // Every write goes straight to the sink: nothing is held back.
  void flush() override {}
  // "setaf" with the colour when the description has that many colours, else nothing.
  void set_foreground(Colour colour) override;
  // The first of "sgr0", "sgr" and "op" that the description has, else nothing.
  void reset() override;

 private:
  void write_capability(const std::string& capability, std::span<const Value> parameters);

  TerminalDescription description_;
  std::int32_t colour_count_;
  StaticVariables statics_;
  OutputSink sink_;
};

}  // namespace suite::terminfo
