#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/backtrace.hpp"
#include "wide_text.hpp"

namespace platform {
namespace {

struct Frame {
  std::wstring module;  // file name without its directory
  std::wstring path;    // the module's whole path
  std::uintptr_t offset = 0;
  std::uint64_t image_base = 0;  // where the module was linked to be loaded
};

// The preferred load address that the module's own headers give, as linked.
std::uint64_t image_base_of(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return 0;
  return nt->OptionalHeader.ImageBase;
}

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
  const std::wstring whole(path, length);
  std::wstring name = whole;
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) {
    name.erase(0, slash + 1);
  }
  return Frame{name, whole,
               reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module),
               image_base_of(module)};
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
    // The place itself is not read here: the frame says how to find it from the module's
    // line tables, at the address as linked of the call that returns there.
    char linked[24];
    std::snprintf(linked, sizeof linked, "0x%llx",
                  static_cast<unsigned long long>(frame->image_base + frame->offset - 1));
    lines.push_back(win32::to_utf8(frame->module) + offset +
                    "\n      (resolve with: addr2line -f -C -e " + win32::to_utf8(frame->path) +
                    " " + linked + ")");
  }
  return lines;
}

}  // namespace platform
