// The console form of the terminal facility: text goes to standard output unchanged and
// colours are console text attributes, so a redirected output never holds colour codes.
// Where there is no such console (POSIX systems), colour changes write nothing.
#include "harness/terminal/terminal.hpp"
#include "platform/console.hpp"
#include "platform/error_text.hpp"

namespace suite {
namespace {

// Console attribute bits of colour numbers 0..7: blue 1, green 2, red 4.
constexpr std::uint16_t kColourBits[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint16_t bits_of(int colour) {
  const auto base = kColourBits[colour % 8];
  return static_cast<std::uint16_t>(colour >= 8 ? base | 8 : base);
}

class ConsoleTerminal : public Terminal {
 public:
  ConsoleTerminal() {
    // White on black when the console cannot be read.
    const std::uint16_t attributes = platform::console_text_attributes().value_or(0x07);
    default_foreground_ = current_foreground_ = attributes & 0x0F;
    default_background_ = current_background_ = (attributes >> 4) & 0x0F;
  }

  void write(std::string_view text) override {
    if (const platform::Result<void> written = platform::write_stdout(text); !written) {
      throw OutputError(platform::describe_error(written.error()));
    }
  }
  void flush() override {}

  void set_foreground(Colour colour) override {
    current_foreground_ = bits_of(static_cast<int>(colour));
    apply();
  }
  void reset() override {
    current_foreground_ = default_foreground_;
    current_background_ = default_background_;
    apply();
  }

 private:
  void apply() {
    // Text is written unbuffered, so nothing written earlier can take the new colour.
    (void)platform::set_console_text_attributes(
        static_cast<std::uint16_t>(current_foreground_ | (current_background_ << 4)));
  }

  std::uint16_t default_foreground_, default_background_;
  std::uint16_t current_foreground_, current_background_;
};

}  // namespace

void write_coloured(Terminal& terminal, bool colour_on, Colour colour, std::string_view word) {
  if (colour_on) terminal.set_foreground(colour);
  terminal.write(word);
  if (colour_on) terminal.reset();
  terminal.flush();
}

std::unique_ptr<Terminal> make_plain_stdout_terminal() {
  return std::make_unique<ConsoleTerminal>();
}

}  // namespace suite
