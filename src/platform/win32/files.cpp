#include <cerrno>

#include "platform/files.hpp"
#include "wide_text.hpp"

namespace platform {

Result<OpenFile> open_for_writing(std::string_view path) {
  // "N": the handle is not inherited by the processes the suite starts.
  std::FILE* file = ::_wfopen(win32::to_wide(path).c_str(), L"wbN");
  if (file == nullptr) return std::error_code(errno, std::generic_category());
  return OpenFile(file);
}

}  // namespace platform
