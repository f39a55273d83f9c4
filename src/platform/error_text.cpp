// Renderings of system errors shared by every platform.
#include <string>
#include <system_error>

#include "platform/error_text.hpp"
#include "platform/system_message.hpp"

namespace platform {
namespace {

// A short name for the kind of error, so a reader can tell "not found" from "denied"
// without knowing the platform's numbers.
const char* kind_of(const std::error_code& error) {
  const std::error_condition c = error.default_error_condition();
  if (c == std::errc::no_such_file_or_directory) return "not found";
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
    return "permission denied";
  if (c == std::errc::file_exists) return "already exists";
  if (c == std::errc::broken_pipe) return "broken pipe";
  if (c == std::errc::resource_unavailable_try_again) return "would block";
  if (c == std::errc::interrupted) return "interrupted";
  if (c == std::errc::invalid_argument) return "invalid input";
  if (c == std::errc::timed_out) return "timed out";
  if (c == std::errc::not_enough_memory) return "out of memory";
  if (c == std::errc::no_space_on_device) return "storage full";
  if (c == std::errc::read_only_file_system) return "read-only file system";
  if (c == std::errc::is_a_directory) return "is a directory";
  if (c == std::errc::not_a_directory) return "not a directory";
  return "other";
}

bool names_its_call(const std::error_code& error) {
  return dynamic_cast<const SystemCallCategory*>(&error.category()) != nullptr;
}

// Errors of the suite's own making carry their whole text in the message.
bool is_system_error(const std::error_code& error) {
  return error.category() == std::system_category() ||
         error.category() == std::generic_category() || names_its_call(error);
}

std::string message_of(const std::error_code& error) {
  return error.category() == std::system_category() ? system_message(error.value())
                                                    : error.message();
}

}  // namespace

std::string SystemCallCategory::message(int code) const {
  return std::string(call_) + ": " + system_message(code);
}

std::string describe_error(const std::error_code& error) {
  if (!is_system_error(error)) return error.message();
  return message_of(error) + " (os error " + std::to_string(error.value()) +
         ", kind: " + kind_of(error) + ")";
}

std::string describe_error_plain(const std::error_code& error) {
  if (!is_system_error(error)) return error.message();
  return message_of(error) + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace platform
