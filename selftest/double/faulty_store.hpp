// The perch store of the test double: zarn's file store, with the steps and operations that
// the faults switched on break done otherwise.
#pragma once

#include "run_state.hpp"
#include "zarn/file_store.hpp"

namespace zarn_double {

class FaultyStore final : public zarn::FileStore {
 public:
  FaultyStore(const std::filesystem::path& zarnery, const RunState& run)
      : FileStore(zarnery), run_(run) {}

  std::optional<zarn::PerchInfo> info(std::string_view id) override;
  void wake(std::string_view id) override;

  void mark_ready(const std::filesystem::path& directory) override;
  void setup_last_step() override;
  zarn::os::FileRead read_claimed(const zarn::ClaimedMessage& claimed, std::size_t head) override;
  void remove_handed_out(const zarn::os::Directory& inbox,
                         const std::filesystem::path& name) override;

 private:
  const RunState& run_;
};

}  // namespace zarn_double
