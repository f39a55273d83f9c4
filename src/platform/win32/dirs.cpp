#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <sddl.h>
#include <userenv.h>

#include <chrono>
#include <memory>
#include <string>

#include "handle.hpp"
#include "platform/dirs.hpp"
#include "platform/environment.hpp"
#include "wide_text.hpp"

namespace platform {

std::filesystem::path temp_directory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // Without one, the empty path makes creating a directory under it fail.
  if (length == 0 || length > MAX_PATH) return {};
  // TMP or TEMP may be relative: taken from the working directory now, every path made
  // under it is absolute, as a tool's HOME must be.
  const std::filesystem::path given(std::wstring(buffer, length));
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(given, error);
  return error ? given : absolute;
}

namespace {

using win32::UniqueHandle;

UniqueHandle process_token() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  return UniqueHandle(token);
}

}  // namespace

std::optional<std::filesystem::path> user_profile_directory() {
  if (auto profile = get_env("USERPROFILE"); profile && !profile->empty()) {
    return std::filesystem::path(win32::to_wide(*profile));
  }
  const UniqueHandle token = process_token();
  if (!token) return std::nullopt;
  DWORD size = 0;
  ::GetUserProfileDirectoryW(token.get(), nullptr, &size);
  std::wstring dir(size, L'\0');
  if (size == 0 || !::GetUserProfileDirectoryW(token.get(), dir.data(), &size)) {
    return std::nullopt;
  }
  dir.resize(size - 1);  // without the terminator
  return std::filesystem::path(dir);
}

namespace {

// The current user's security identifier as text ("S-1-5-21-...").
Result<std::wstring> user_sid_text() {
  const UniqueHandle token = process_token();
  if (!token) return win32::last_error();
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::unique_ptr<char[]> user(new char[size]);
  wchar_t* text = nullptr;
  if (!::GetTokenInformation(token.get(), TokenUser, user.get(), size, &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &text)) {
    return win32::last_error();
  }
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

// Random name characters from the system's generator, so names are not guessable.
std::wstring random_name(std::size_t length) {
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::string bytes(length, '\0');
  ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                    static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  std::wstring name;
  for (const char b : bytes)
    name += kAlphabet[static_cast<unsigned char>(b) % 36];
  return name;
}

// Full control for the current user alone, inherited by everything created inside, and
// nothing inherited from the parent: the security descriptor of a private directory. Its
// owner frees it with LocalFree.
Result<PSECURITY_DESCRIPTOR> private_security_descriptor() {
  const Result<std::wstring> sid = user_sid_text();
  if (!sid) return sid.error();
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid.value() + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return win32::last_error();
  }
  return descriptor;
}

}  // namespace

Result<std::filesystem::path> make_private_directory(const std::filesystem::path& parent,
                                                     std::string_view prefix) {
  const Result<PSECURITY_DESCRIPTOR> descriptor = private_security_descriptor();
  if (!descriptor) return descriptor.error();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.value(), FALSE};
  const std::wstring base = (parent / win32::to_wide(prefix)).wstring();
  std::filesystem::path created;
  std::error_code error;
  // A name someone else took is simply drawn again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = base + random_name(12);
    if (::CreateDirectoryW(candidate.c_str(), &attributes)) {
      created = candidate;
      break;
    }
    error = win32::last_error();
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  ::LocalFree(descriptor.value());
  if (created.empty()) return error;
  return created;
}

Result<void> make_private_directory_at(const std::filesystem::path& dir) {
  const Result<PSECURITY_DESCRIPTOR> descriptor = private_security_descriptor();
  if (!descriptor) return descriptor.error();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.value(), FALSE};
  const bool made = ::CreateDirectoryW(dir.c_str(), &attributes) != 0;
  const DWORD why = ::GetLastError();
  ::LocalFree(descriptor.value());
  if (made) return {};
  if (why == ERROR_ALREADY_EXISTS || why == ERROR_FILE_EXISTS)
    return std::make_error_code(std::errc::file_exists);
  return std::error_code(static_cast<int>(why), std::system_category());
}

namespace {

// The form of a path that is not limited to MAX_PATH characters.
std::wstring extended_length_path(const std::filesystem::path& path) {
  std::wstring given = path.wstring();  // not const, so that returning it moves it
  const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  if (size == 0 || ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr) == 0) {
    return given;
  }
  full.resize(full.find(L'\0'));
  // A directory is listed by its name, without a separator after it.
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
    full.pop_back();
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

void remove_entry(const std::wstring& path, const WIN32_FIND_DATAW& entry);

void remove_directory_contents(const std::wstring& dir) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    remove_entry(dir + L"\\" + entry.cFileName, entry);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

// `entry` describes `path` as a directory listing does, with the reparse tag of a link.
void remove_entry(const std::wstring& path, const WIN32_FIND_DATAW& entry) {
  const DWORD attributes = entry.dwFileAttributes;
  const bool reparse_point = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  // A reparse point without a tag is a host file system's symbolic link as Wine shows it:
  // deleting it there deletes what it points to, so it stays.
  if (reparse_point && entry.dwReserved0 == 0) return;
  // Read-only entries cannot be deleted until the flag is gone. A link's flag would be
  // changed on its target, so links keep theirs.
  if ((attributes & FILE_ATTRIBUTE_READONLY) && !reparse_point) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::DeleteFileW(path.c_str());
    return;
  }
  // A junction or directory symbolic link is removed as a link; what it points to stays.
  // Other reparse points (such as cloud placeholders) are directories of their own.
  if (!reparse_point || !IsReparseTagNameSurrogate(entry.dwReserved0)) {
    remove_directory_contents(path);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

std::optional<Leftover> remove_tree(const std::filesystem::path& root) noexcept {
  // A process that has just ended lets go of its handles a moment later: a directory it
  // watched cannot be removed until then, so the removal is tried again for a while.
  constexpr auto kRetryFor = std::chrono::seconds(2);
  constexpr DWORD kRetryPauseMs = 50;
  try {
    const std::wstring path = extended_length_path(root);
    const auto give_up = std::chrono::steady_clock::now() + kRetryFor;
    for (;;) {
      WIN32_FIND_DATAW entry;
      const HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry,
                                               FindExSearchNameMatch, nullptr, 0);
      if (search == INVALID_HANDLE_VALUE) return std::nullopt;
      ::FindClose(search);
      remove_entry(path, entry);
      if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
      if (std::chrono::steady_clock::now() >= give_up) {
        // The root's own removal tells why: what is inside it stayed.
        if (::RemoveDirectoryW(path.c_str())) return std::nullopt;
        return Leftover{root, win32::last_error()};
      }
      ::Sleep(kRetryPauseMs);
    }
  } catch (...) {
    // Out of memory while forming paths: the tree stays.
    return Leftover{{}, std::make_error_code(std::errc::not_enough_memory)};
  }
}

// Nothing is held on Windows: a directory with an open handle on it cannot be moved or
// removed by the tool at all, unless the handle allowed it, and the suite's own removal
// would then be refused while the handle stays open.
HeldDirectory HeldDirectory::hold(const std::filesystem::path&) noexcept {
  return HeldDirectory();
}
HeldDirectory::HeldDirectory(HeldDirectory&& other) noexcept : native_(other.native_) {
  other.native_ = -1;
}
HeldDirectory& HeldDirectory::operator=(HeldDirectory&& other) noexcept {
  native_ = other.native_;
  other.native_ = -1;
  return *this;
}
HeldDirectory::~HeldDirectory() = default;
Result<std::optional<std::filesystem::path>> HeldDirectory::moved_to(
    const std::filesystem::path&) const {
  return std::optional<std::filesystem::path>();
}
std::optional<Leftover> HeldDirectory::remove_at(const std::filesystem::path& now) const noexcept {
  return remove_tree(now);
}

}  // namespace platform
