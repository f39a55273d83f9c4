#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/backtrace.hpp"

namespace platform {
namespace {

// "binary(mangled+0x1f) [0x...]" with the function name demangled when there is one.
std::string readable(const char* frame) {
  std::string line = frame;
  const auto open = line.find('(');
  const auto plus = line.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  const std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !name) return line;
  return line.substr(0, open + 1) + name.get() + line.substr(plus);
}

}  // namespace

std::vector<std::string> capture_backtrace(bool full) {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  std::vector<std::string> lines;
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i) {
    std::string line = symbols ? readable(symbols.get()[i]) : std::string("?");
    // The short form stops where the process's start-up code begins.
    if (!full && line.find("__libc_start") != std::string::npos) break;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace platform
