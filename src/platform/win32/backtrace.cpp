#include <windows.h>

#include <cstdio>

#include "platform/backtrace.hpp"
#include "wide_text.hpp"

namespace platform {
namespace {

struct Frame {
  std::wstring module;  // file name without its directory
  std::uintptr_t offset = 0;
};

// The module holding `address`, or nothing for an address outside every module (past the
// end of the stack, where some systems report leftovers).
std::optional<Frame> locate(void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return std::nullopt;
  }
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring name(path, length);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) {
    name.erase(0, slash + 1);
  }
  return Frame{
      name, reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module)};
}

// The system's thread and process start-up, below every frame of the program.
bool is_system_startup(const std::wstring& module) {
  return ::lstrcmpiW(module.c_str(), L"kernel32.dll") == 0 ||
         ::lstrcmpiW(module.c_str(), L"ntdll.dll") == 0;
}

}  // namespace

std::vector<std::string> capture_backtrace(bool full) {
  void* addresses[128];
  // Frame 0 would be this function.
  const USHORT count = ::RtlCaptureStackBackTrace(1, 128, addresses, nullptr);
  std::vector<std::string> lines;
  for (USHORT i = 0; i < count; ++i) {
    const std::optional<Frame> frame = locate(addresses[i]);
    if (!frame) break;
    if (!full && is_system_startup(frame->module)) break;
    char offset[24];
    std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(frame->offset));
    lines.push_back(win32::to_utf8(frame->module) + offset);
  }
  return lines;
}

}  // namespace platform
