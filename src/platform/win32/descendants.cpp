#include "platform/descendants.hpp"

namespace platform {

// Nothing to do: every process a child starts stays in the child's job (a job that allows
// no breakaway), and the job is ended with the child.
void keep_descendants() noexcept {}
void end_descendants_naming(const std::filesystem::path&) noexcept {}

}  // namespace platform
