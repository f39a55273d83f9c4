// What a FileLock does alike on every system: a moved lock passes its file on, and a lock
// lets its file go when it ends (release() is the system's own).
#include "zarn/os.hpp"

namespace zarn::os {

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(other.handle_), state_(other.state_), error_(other.error_) {
  other.handle_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    state_ = other.state_;
    error_ = other.error_;
    other.handle_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

}  // namespace zarn::os
