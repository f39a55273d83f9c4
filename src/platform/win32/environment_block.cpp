#include "environment_block.hpp"

#include <windows.h>

#include <algorithm>

#include "wide_text.hpp"

namespace platform::win32 {
namespace {

// The name of an entry: up to its first "=" after the first character, so that the
// hidden "=C:=C:\dir" entries have the name "=C:".
std::wstring_view name_of(std::wstring_view entry) {
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals);
}

// Ordinal comparison with the system's upper-casing, as the environment itself compares.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

}  // namespace

std::vector<std::wstring> current_environment() {
  std::vector<std::wstring> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    entries.emplace_back(entry);
    entry += entries.back().size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::optional<std::vector<std::wstring>> apply_changes(std::vector<std::wstring> entries,
                                                       const std::vector<EnvChange>& changes) {
  for (const EnvChange& change : changes) {
    const std::wstring name = to_wide(change.name);
    // A NUL would end the entry early and start another one of the value's making.
    if (name.empty() || name.find(L'=', 1) != std::wstring::npos ||
        name.find(L'\0') != std::wstring::npos ||
        (change.value && change.value->find('\0') != std::string::npos)) {
      return std::nullopt;
    }
    std::erase_if(entries, [&](const std::wstring& entry) {
      return compare_names(name_of(entry), name) == 0;
    });
    if (change.value) entries.push_back(name + L"=" + to_wide(*change.value));
  }
  return entries;
}

std::wstring environment_block(std::vector<std::wstring> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return compare_names(name_of(a), name_of(b)) < 0;
                   });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // An empty environment still needs its two terminators.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace platform::win32
