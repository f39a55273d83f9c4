/*
 * Overrides single operations of the file store, each of which either fails or changes its result
 * under a fault and otherwise falls through to FileStore. Some faults also depend on the command,
 * read from a RunState that this class never writes, so the command must be recorded there before
 * these operations run. Failures take two forms: some are thrown as filesystem errors, while a
 * failed read is returned as a value.
 */
#include "faulty_store.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "faults.hpp"

namespace zarn_double {

namespace fs = std::filesystem;
using zarn::Command;

// The state is changed in the value handed back, and nothing is written to the store, so other
// commands still see the perch as working. An absent perch stays absent.
std::optional<zarn::PerchInfo> FaultyStore::info(std::string_view id) {
  std::optional<zarn::PerchInfo> info = FileStore::info(id);
  // session-resume takes a worker perch for a listener.
  if (info && info->state == "working" && run_.running(Command::session_resume) &&
      fault(Fault::resume_lists_worker))
    info->state = "listener";
  return info;
}

void FaultyStore::wake(std::string_view id) {
  // Fails as on a full disk, for every command that delivers (a poller putting messages
  // back wakes the others as usual).
  if (!run_.running(Command::poll) && fault(Fault::wake_fails))
    throw fs::filesystem_error("cannot write file", perch_directory(id) / "wake",
                               std::make_error_code(std::errc::no_space_on_device));
  // Not reached when the fault throws, so no wake-up is made.
  FileStore::wake(id);
}

void FaultyStore::mark_ready(const fs::path& directory) {
  // Skipping the call raises no error, so setup carries on as though the marker had been written.
  if (!fault(Fault::setup_no_ready)) FileStore::mark_ready(directory);
}

// The pause comes before the step itself, which leaves a window of one second in which a stop can
// get in between.
void FaultyStore::setup_last_step() {
  if (fault(Fault::setup_pauses)) std::this_thread::sleep_for(std::chrono::seconds(1));
  FileStore::setup_last_step();
}

// Reports the failure in the returned outcome, with no content and an I/O error code, instead of
// throwing; the claimed message is not touched.
zarn::os::FileRead FaultyStore::read_claimed(const zarn::ClaimedMessage& claimed,
                                             std::size_t head) {
  if (fault(Fault::claimed_read_fails))
    return {zarn::os::FileRead::Outcome::failed, {}, std::make_error_code(std::errc::io_error)};
  return FileStore::read_claimed(claimed, head);
}

// Throws before FileStore is called, so the message is still in the inbox after it has been handed
// out. The error names its path there, as a real failure to remove it would.
void FaultyStore::remove_handed_out(const zarn::os::Directory& inbox, const fs::path& name) {
  if (fault(Fault::handed_out_not_removed)) {
    throw fs::filesystem_error("cannot remove", inbox.path() / name,
                               std::make_error_code(std::errc::io_error));
  }
  FileStore::remove_handed_out(inbox, name);
}

}  // namespace zarn_double
