#include "platform/files.hpp"

#include "wide_text.hpp"

namespace platform {

std::FILE* open_for_writing(std::string_view path) {
  // "N": the handle is not inherited by the processes the suite starts.
  return ::_wfopen(win32::to_wide(path).c_str(), L"wbN");
}

}  // namespace platform
