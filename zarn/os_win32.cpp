// Windows: process ids from the system, waking through directory change notifications.
// The Win32 calls take UTF-16; zarn's texts are UTF-8.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <system_error>

#include "zarn/os.hpp"

namespace zarn::os {

namespace {

std::string to_utf8(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
  return converted;
}

std::wstring to_utf16(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, converted.data(), size);
  return converted;
}

std::optional<std::wstring> get_env_wide(const std::wstring& name) {
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;  // unset, or empty (a size of 1 holds just the NUL)
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

std::system_error last_error(const char* what) {
  return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) throw last_error("CommandLineToArgvW");
  std::vector<std::string> converted;
  for (int i = 1; i < count; ++i) {
    converted.push_back(to_utf8(words[i], static_cast<int>(wcslen(words[i]))));
  }
  LocalFree(words);
  return converted;
}

std::optional<std::string> get_env(const char* name) {
  const auto value = get_env_wide(to_utf16(name));
  if (!value) return std::nullopt;
  return to_utf8(value->data(), static_cast<int>(value->size()));
}

std::optional<std::filesystem::path> home_directory() {
  for (const wchar_t* name : {L"USERPROFILE", L"HOME"}) {
    if (auto value = get_env_wide(name)) return std::filesystem::path(*value);
  }
  return std::nullopt;
}

// A closed standard handle is never given to a file opened later, so only the mode changes.
void prepare_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// Writes to a broken pipe fail with an error on Windows already, and no signal ends a
// process that writes past a size limit.
void report_failed_writes_as_errors() {}

const char* null_device() {
  return "NUL";
}

std::uint64_t current_process_id() {
  return GetCurrentProcessId();
}

std::uint64_t parent_process_id() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::uint64_t parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

bool process_alive(std::uint64_t pid) {
  if (pid == 0 || pid > MAXDWORD) return false;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's
  DWORD exit_code = 0;
  // STILL_ACTIVE is also a possible exit code, so a running process must not be signalled.
  const bool alive = GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE &&
                     WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

EntryKind entry_kind(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD cause = GetLastError();
    // A file whose deletion is pending is gone for every later look.
    if (cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND ||
        cause == ERROR_DELETE_PENDING)
      return EntryKind::missing;
    throw std::filesystem::filesystem_error(
        "cannot look at", path, std::error_code(static_cast<int>(cause), std::system_category()));
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::other;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::directory : EntryKind::regular;
}

namespace {

// Reads the open file `handle` from its start as read_regular_file reads a file.
FileRead read_open_file(HANDLE handle, std::size_t limit, std::size_t head) {
  const auto failed = [] {
    return FileRead{
        FileRead::Outcome::failed, {}, {static_cast<int>(GetLastError()), std::system_category()}};
  };
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return failed();
  const ULONGLONG size =
      (static_cast<ULONGLONG>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return {FileRead::Outcome::not_regular, {}, {}};
  if (size > limit) return {FileRead::Outcome::too_large, {}, {}};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return failed();
  FileRead result;
  result.outcome = FileRead::Outcome::read;
  // Its size at most, which the limit bounds: the content is never moved as it grows.
  result.content.reserve(static_cast<std::size_t>(std::min<ULONGLONG>(size, head)));
  char block[65536];
  while (result.content.size() < head) {
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(sizeof block, head - result.content.size()));
    if (!ReadFile(handle, block, wanted, &got, nullptr)) return failed();
    if (got == 0) break;
    result.content.append(block, got);
    if (result.content.size() > limit) return {FileRead::Outcome::too_large, {}, {}};  // it grew
  }
  return result;
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& file, std::size_t limit, std::size_t head) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never what it points at;
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open, so that it is told apart below.
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 200; ++attempt) {
    handle = CreateFileW(
        file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A rename of the file (a sender's into the inbox, a poller's of a message it handed
    // out) holds it for a moment.
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD cause = GetLastError();
    return {cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND
                ? FileRead::Outcome::missing
            : cause == ERROR_ACCESS_DENIED ? FileRead::Outcome::forbidden
                                           : FileRead::Outcome::failed,
            {},
            {static_cast<int>(cause), std::system_category()}};
  }
  FileRead result = read_open_file(handle, limit, head);
  CloseHandle(handle);
  return result;
}

namespace {

// Opens `path` as a directory itself, never a reparse point, and shares it for reading and
// writing but not for deletion: while it is held, neither it nor a directory above it can be
// renamed or removed, so that its path keeps naming it.
HANDLE open_own_directory(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

std::optional<Directory> Directory::open(const std::filesystem::path& path,
                                         std::error_code& error) {
  error.clear();
  HANDLE handle = open_own_directory(path);
  if (handle == INVALID_HANDLE_VALUE) {
    error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return std::nullopt;
  }
  return Directory(handle, path);
}

std::optional<Directory> Directory::open_child(const std::filesystem::path& name,
                                               std::error_code& error) const {
  return open(path_ / name, error);
}

Directory::Directory(Directory&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = nullptr;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
  }
  return *this;
}

Directory::~Directory() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

std::vector<std::filesystem::path> Directory::names() const {
  std::vector<std::filesystem::path> names;
  std::error_code error;
  std::filesystem::directory_iterator entry(path_, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
    names.push_back(entry->path().filename());
  if (error) throw std::filesystem::filesystem_error("cannot list directory", path_, error);
  return names;
}

std::size_t Directory::count_names(bool (*counted)(std::string_view name)) const {
  std::size_t count = 0;
  std::error_code error;
  std::filesystem::directory_iterator entry(path_, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::u8string name = entry->path().filename().u8string();
    if (counted(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))) ++count;
  }
  if (error) throw std::filesystem::filesystem_error("cannot list directory", path_, error);
  return count;
}

std::error_code Directory::write_access() const {
  // The rights to add and remove entries, asked for by a second handle: the system checks
  // them against the directory's access list as it would for a rename or a removal.
  const HANDLE handle =
      CreateFileW(path_.c_str(), FILE_ADD_FILE | FILE_DELETE_CHILD,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return {static_cast<int>(GetLastError()), std::system_category()};
  CloseHandle(handle);
  return {};
}

bool Directory::remove(const std::filesystem::path& name, std::error_code& error) const {
  // Both remove a link itself, never what it points at.
  const std::filesystem::path entry = path_ / name;
  error.clear();
  if (DeleteFileW(entry.c_str()) != 0) return true;
  const DWORD cause = GetLastError();
  if (RemoveDirectoryW(entry.c_str()) != 0) return true;
  error = std::error_code(static_cast<int>(cause), std::system_category());
  return false;
}

namespace {

// Removes `entry` as Directory::remove_tree does: a reparse point (a link, a junction, a
// mounted volume) goes itself and is never entered.
bool remove_tree_of(const std::filesystem::path& entry) {
  const DWORD attributes = GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && directory) {
    std::error_code error;
    std::vector<std::filesystem::path> names;
    for (std::filesystem::directory_iterator it(entry, error), end; !error && it != end;
         it.increment(error))
      names.push_back(it->path());
    for (const std::filesystem::path& name : names)
      remove_tree_of(name);
  }
  return directory ? RemoveDirectoryW(entry.c_str()) != 0 : DeleteFileW(entry.c_str()) != 0;
}

}  // namespace

bool Directory::remove_tree(const std::filesystem::path& name) const {
  return remove_tree_of(path_ / name);
}

bool Directory::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error) const {
  std::filesystem::rename(path_ / from, path_ / to, error);
  return !error;
}

bool Directory::move_into(const std::filesystem::path& from, const Directory& into,
                          const std::filesystem::path& to, std::error_code& error) const {
  std::filesystem::rename(path_ / from, into.path_ / to, error);
  return !error;
}

FileRead Directory::read_regular(const std::filesystem::path& name, std::size_t limit,
                                 std::size_t head) const {
  return read_regular_file(path_ / name, limit, head);
}

void Directory::make_empty_file(const std::filesystem::path& name) const {
  const std::filesystem::path file = path_ / name;
  const EntryKind kind = entry_kind(file);
  if (kind == EntryKind::regular) return;
  if (kind == EntryKind::other) DeleteFileW(file.c_str());
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return;
  }
  const DWORD cause = GetLastError();
  // Another writer made the same record first.
  if (cause == ERROR_FILE_EXISTS && entry_kind(file) == EntryKind::regular) return;
  throw std::filesystem::filesystem_error(
      "cannot write file", file, std::error_code(static_cast<int>(cause), std::system_category()));
}

// The held directory can be neither renamed nor removed: its path leads to it alone.
EntryKind Directory::entry_kind(const std::filesystem::path& name) const {
  return os::entry_kind(path_ / name);
}

bool Directory::make_directory(const std::filesystem::path& name, std::error_code& error) const {
  return std::filesystem::create_directory(path_ / name, error);
}

FileLock Directory::create_locked(const std::filesystem::path& name) const {
  return FileLock::create(path_ / name);
}

FileLock Directory::lock_existing(const std::filesystem::path& name) const {
  return FileLock::try_existing(path_ / name);
}

bool Directory::guarded(const FileLock& lock, const std::filesystem::path& name) const {
  return lock.guards(path_ / name);
}

namespace {

// The locked byte lies far past any content, so that the lock never keeps a reader out.
bool lock_far_byte(HANDLE handle) {
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A lock keeps its handle as a number, the same type on every system.
HANDLE handle_of(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

FileLock FileLock::create(const std::filesystem::path& file) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return FileLock(-1, State::failed, {static_cast<int>(GetLastError()), std::system_category()});
  FileLock lock(reinterpret_cast<std::intptr_t>(handle), State::held, {});
  if (!lock_far_byte(handle)) {  // a cleaner found the new file first: it removes it
    lock.release();
    lock.state_ = State::busy;
    lock.error_ = std::make_error_code(std::errc::resource_unavailable_try_again);
  }
  return lock;
}

FileLock FileLock::try_existing(const std::filesystem::path& file) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD cause = GetLastError();
    const State state = cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND
                            ? State::missing
                        : cause == ERROR_SHARING_VIOLATION ? State::busy
                        : cause == ERROR_ACCESS_DENIED     ? State::unusable
                                                           : State::failed;
    return FileLock(-1, state, {static_cast<int>(cause), std::system_category()});
  }
  FileLock lock(reinterpret_cast<std::intptr_t>(handle), State::held, {});
  if (!lock_far_byte(handle)) {
    const DWORD cause = GetLastError();
    lock.release();
    lock.state_ = cause == ERROR_LOCK_VIOLATION ? State::busy : State::failed;
    lock.error_ = std::error_code(static_cast<int>(cause), std::system_category());
  }
  return lock;
}

FileRead FileLock::read(std::size_t limit, std::size_t head) const {
  return read_open_file(handle_of(handle_), limit, head);
}

bool FileLock::guards(const std::filesystem::path& file) const {
  if (handle_ == -1) return false;
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle_of(handle_), FileStandardInfo, &standard,
                                    sizeof standard) ||
      standard.DeletePending)
    return false;
  const HANDLE named =
      CreateFileW(file.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool same = GetFileInformationByHandle(handle_of(handle_), &a) &&
                    GetFileInformationByHandle(named, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

void FileLock::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle_of(handle_), bytes.data(), wanted, &wrote, nullptr))
      throw last_error("WriteFile");
    bytes.remove_prefix(wrote);
  }
}

void FileLock::release() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));  // the lock goes with it
  handle_ = -1;
}

bool output_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

struct DirectoryWatch::State {
  std::filesystem::path directory;
  HANDLE notification = INVALID_HANDLE_VALUE;

  bool directory_exists() const {
    std::error_code error;
    return std::filesystem::is_directory(directory, error);
  }
};

DirectoryWatch::DirectoryWatch(const std::filesystem::path& directory)
    : state_(std::make_unique<State>()) {
  state_->directory = directory;
  state_->notification =
      FindFirstChangeNotificationW(directory.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  if (state_->notification == INVALID_HANDLE_VALUE) {
    throw std::filesystem::filesystem_error(
        "cannot watch directory", directory,
        std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
}

DirectoryWatch::~DirectoryWatch() {
  FindCloseChangeNotification(state_->notification);
}

DirectoryWatch::Event DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  const DWORD waited =
      WaitForSingleObject(state_->notification, static_cast<DWORD>(timeout.count()));
  if (waited == WAIT_FAILED) throw last_error("WaitForSingleObject");
  // Removing the perch also signals the notification: it is told apart by looking.
  if (!state_->directory_exists()) return Event::gone;
  if (waited == WAIT_TIMEOUT) return Event::timed_out;
  if (!FindNextChangeNotification(state_->notification)) return Event::gone;
  return Event::changed;
}

}  // namespace zarn::os
