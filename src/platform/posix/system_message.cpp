/*
 * Turns a system error number into the standard library's message text.
 */
#include "platform/system_message.hpp"

#include <system_error>

namespace platform {

std::string system_message(int code) {
  return std::system_category().message(code);
}

}  // namespace platform
