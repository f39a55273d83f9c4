// A result of the driver with the check that judges it, so that a scenario writes the
// check where the chain of calls that made the result ends.
#pragma once

#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "harness/cases/source_pos.hpp"
#include "platform/result.hpp"

namespace driver {

// The failure of a run expectation: "<text>: " and the error's diagnostic rendering.
[[noreturn]] void fail_run(const std::error_code& error, suite::SourcePos pos,
                           std::string_view text);
// The failure of any other operation that had to succeed: the fixed unexpected-error text.
[[noreturn]] void fail_unexpected(const std::error_code& error, suite::SourcePos pos);

template <typename T>
class Checked : public platform::Result<T> {
 public:
  using platform::Result<T>::Result;
  Checked(platform::Result<T> result) : platform::Result<T>(std::move(result)) {}

  // Run expectation: the value; otherwise "<text>: <error>".
  T expect(suite::SourcePos pos, std::string_view text) && {
    if (!*this) fail_run(this->error(), pos, text);
    return std::move(*this).held();
  }
  // Plain expectation (a fixture step, a run judged only on whether it ran): the value;
  // otherwise the fixed unexpected-error text.
  T expect(suite::SourcePos pos) && {
    if (!*this) fail_unexpected(this->error(), pos);
    return std::move(*this).held();
  }

 private:
  T held() && {
    if constexpr (!std::is_void_v<T>) return std::move(*this).value();
  }
};

}  // namespace driver
