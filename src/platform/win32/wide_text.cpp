/*
 * Each conversion calls the API twice: first without a buffer to learn the length, then to fill a
 * string of exactly that size. Both ways back to UTF-8 share one helper and differ only in its
 * flags.
 */
#include "wide_text.hpp"

#include <windows.h>

namespace platform::win32 {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

namespace {

// No flags: each unpaired surrogate becomes U+FFFD instead of failing the conversion.
constexpr DWORD kReplaceUnpairedSurrogates = 0;

std::optional<std::string> convert(std::wstring_view wide, DWORD flags) {
  // The API reports failure for a zero size, so empty text is answered here; otherwise
  // to_utf8_exact would take it for an unpaired surrogate.
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length == 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::optional<std::string> to_utf8_exact(std::wstring_view wide) {
  return convert(wide, WC_ERR_INVALID_CHARS);
}

std::string to_utf8(std::wstring_view wide) {
  return convert(wide, kReplaceUnpairedSurrogates).value_or(std::string());
}

// Call it right after the failed call, since a later API call may replace the code.
std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code last_error(const SystemCallCategory& call) {
  return {static_cast<int>(::GetLastError()), call};
}

}  // namespace platform::win32
