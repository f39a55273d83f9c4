// The compiled terminfo reader on any bytes: a description or nothing, never a read
// outside the bytes. A description's strings then go through the parameterized-string
// interpreter, as a report's terminal expands them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "harness/terminal/terminfo/compiled_entry.hpp"
#include "harness/terminal/terminfo/tparm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<suite::terminfo::TerminalDescription> description =
      suite::terminfo::parse_compiled_entry(bytes);
  if (!description) return 0;
  if (description->names.empty()) std::abort();
  const suite::terminfo::Value parameters[] = {std::int32_t{1}, std::int32_t{7}};
  suite::terminfo::StaticVariables statics;
  for (const auto& [name, text] : description->strings) {
    (void)suite::terminfo::expand_parameterized(text, parameters, statics);
  }
  (void)description->colour_count();
  return 0;
}
