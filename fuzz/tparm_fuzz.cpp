// The parameterized-string interpreter on any capability text and parameters: it always
// gives a text, and field widths stay within their cap.
//
// Input: the first byte says which of the nine parameters are strings (bit i for %p(i+1),
// the ninth never); up to nine parameters follow, each four bytes; the rest is the
// capability. A string parameter is the decimal text of its four bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal/terminfo/tparm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t string_mask = data[0];
  std::size_t at = 1;
  std::vector<suite::terminfo::Value> parameters;
  for (int i = 0; i < 9 && at + 4 <= size; ++i, at += 4) {
    std::int32_t number = 0;
    std::memcpy(&number, data + at, sizeof number);
    if (i < 8 && (string_mask >> i & 1) != 0) {
      parameters.emplace_back(std::to_string(number));
    } else {
      parameters.emplace_back(number);
    }
  }
  const std::string_view capability(reinterpret_cast<const char*>(data + at), size - at);
  suite::terminfo::StaticVariables statics;
  const std::string once = suite::terminfo::expand_parameterized(capability, parameters, statics);
  // Every %-code writes at most a capped field (or a string parameter, or a static
  // variable's text, which is itself such an output), so the output cannot grow without
  // bound; the second expansion sees the static variables the first one set.
  const std::size_t bound = (capability.size() + 1) * (suite::terminfo::kMaxFieldWidth + 64);
  if (once.size() > bound) std::abort();
  (void)suite::terminfo::expand_parameterized(capability, parameters, statics);
  return 0;
}
