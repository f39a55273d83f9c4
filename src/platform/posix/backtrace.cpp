#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/backtrace.hpp"
#include "platform/posix/line_tables.hpp"

namespace platform {
namespace {

std::string demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable_name(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && readable_name ? std::string(readable_name.get()) : name;
}

// "binary(mangled+0x1f) [0x...]" with the function name demangled when there is one.
std::string readable(const char* frame) {
  std::string line = frame;
  const auto open = line.find('(');
  const auto plus = line.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  const std::string mangled = line.substr(open + 1, plus - open - 1);
  const std::string name = demangled(mangled);
  if (name == mangled) return line;
  return line.substr(0, open + 1) + name + line.substr(plus);
}

std::string hex(std::uint64_t value) {
  char text[24];
  (void)std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The objects read for one backtrace, each once.
class Objects {
 public:
  const posix::ElfObject& object(const std::string& path) {
    auto found = objects_.find(path);
    if (found == objects_.end()) found = objects_.emplace(path, posix::ElfObject(path)).first;
    return found->second;
  }

 private:
  std::map<std::string, posix::ElfObject> objects_;
};

// The frame that returns to `return_address`: its function, and its file and line from the
// line tables where the object has them; otherwise the text the system gives and the
// command that finds the place from the object's file.
std::string frame_text(void* return_address, const std::string& symbols_text, Objects& objects) {
  Dl_info info{};
  if (::dladdr(return_address, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fbase == nullptr)
    return symbols_text;
  const posix::ElfObject& object = objects.object(info.dli_fname);
  // The call that returns there ends just before it.
  const std::uint64_t linked = reinterpret_cast<std::uintptr_t>(return_address) - 1 -
                               reinterpret_cast<std::uintptr_t>(info.dli_fbase) +
                               object.lowest_load_address();
  const posix::SourcePlace place = object.place_of(linked);
  if (place.function.empty() || place.file.empty()) {
    return symbols_text + "\n      (resolve with: addr2line -f -C -e " + info.dli_fname + " " +
           hex(linked) + ")";
  }
  return demangled(place.function) + "\n             at " + place.file + ":" +
         std::to_string(place.line);
}

}  // namespace

std::vector<std::string> capture_backtrace(bool full) {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  Objects objects;
  std::vector<std::string> lines;
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i) {
    const std::string line = symbols ? readable(symbols.get()[i]) : std::string("?");
    // The short form stops where the process's start-up code begins.
    if (!full && line.find("__libc_start") != std::string::npos) break;
    lines.push_back(frame_text(frames[i], line, objects));
  }
  return lines;
}

}  // namespace platform
