#include "platform/files.hpp"

#include "wide_text.hpp"

namespace platform {

std::FILE* open_for_writing(std::string_view path) {
  return ::_wfopen(win32::to_wide(path).c_str(), L"wb");
}

}  // namespace platform
