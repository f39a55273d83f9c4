// The system's own message text for one of its error numbers, as UTF-8.
#pragma once

#include <string>

namespace platform {

std::string system_message(int code);

}  // namespace platform
