#include "platform/files.hpp"

#include <string>

namespace platform {

std::FILE* open_for_writing(std::string_view path) {
  return std::fopen(std::string(path).c_str(), "wb");
}

}  // namespace platform
