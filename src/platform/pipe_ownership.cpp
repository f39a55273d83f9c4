// Moving and dropping a pipe end, the same on every platform: only close() differs.
#include "platform/process.hpp"

namespace platform {

Pipe::Pipe(Pipe&& other) noexcept : native_(other.native_) {
  other.native_ = -1;
}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

Pipe::~Pipe() {
  close();
}

}  // namespace platform
