// Conversions between the suite's UTF-8 texts and the UTF-16 of the Windows API, and the
// calling thread's last system error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error_text.hpp"

namespace platform::win32 {

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8, or nothing when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8_exact(std::wstring_view wide);
// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

// GetLastError() as a system error.
std::error_code last_error();
// GetLastError() as a system error that names the call which failed.
std::error_code last_error(const SystemCallCategory& call);

}  // namespace platform::win32
