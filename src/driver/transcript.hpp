// The transcript of a case's runs of the tool: with SUITE_TOOL_TRANSCRIPT on, a failed
// case's output ends with every run it made, in order (what was started, with which
// environment and input, how it ended and what it printed), and a line that reruns the
// last of them by hand.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/capture_buffer.hpp"
#include "driver/tool_output.hpp"
#include "platform/process.hpp"

namespace driver {

// A longer output keeps this many bytes of its start and of its end, where a tool's error
// usually stands, and says how many bytes of the middle were left out.
inline constexpr std::size_t kTranscriptKeptAtEachEnd = 2048;

// A file that names the suite's own process as a perch's owner, which the tool checks is
// alive: its text before and after the process id.
struct OwnerFile {
  std::filesystem::path path;
  std::string before_id;
  std::string after_id;
};

// One run as the transcript shows it; a background run's record is filled in as the
// scenario learns how it went.
struct RunRecord {
  platform::SpawnRequest request;
  std::vector<OwnerFile> owner_files;  // in the home when the run started
  std::optional<std::string> input;    // the bytes written to it; none: its input was closed
  bool background = false;             // its standard input was the suite's own
  std::optional<std::string> ending;   // how it ended, once known
  std::optional<std::string> out;      // what it printed, once read
  std::optional<std::string> err;
  bool outputs_handed_over = false;  // the scenario read them itself (a line reader)
  // The standard output as the scenario's line reader took it in, line by line.
  std::shared_ptr<const CaptureBuffer> read_by_the_scenario;
  std::chrono::steady_clock::time_point started{};
  std::optional<std::chrono::steady_clock::time_point> finished_at;  // when the scenario learned it
  // Among the case's runs, the how-manieth to be finished by the scenario (0: none yet):
  // the failing step is the run it finished last.
  std::size_t finished_as = 0;

  // Fills in the end of a completed run, or the error that stopped it.
  void finish(const RunResult& result);
};

// Lives through one case function on its thread (the case table's wrapper makes it): when
// the case's settings ask for transcripts, the runs the case makes meanwhile are recorded.
// At its end it hands the record to the case's context, after everything the scenario
// made, so that a background run the case's end stops is in it: when the runner ends the
// case as failed, the transcript follows the failure report.
class CaseRecording {
 public:
  CaseRecording();
  CaseRecording(const CaseRecording&) = delete;
  CaseRecording& operator=(const CaseRecording&) = delete;
  CaseRecording(CaseRecording&&) = delete;
  CaseRecording& operator=(CaseRecording&&) = delete;
  ~CaseRecording();

  // The runs of the case and the owner files in its home.
  struct Record;

 private:
  std::shared_ptr<Record> record_;  // null: not recording
};

// The file at `path` was just written with `text`, which names this process as the owner
// of a perch (perch_info): a rerun by hand writes it again naming the shell that runs the
// rerun line, which stays alive while the step runs, as the suite did for the case.
void rerun_keeps_an_owner(const std::filesystem::path& path, std::string_view text);

// A new record of the calling case's current run; null when nothing is recorded (no
// recording on this thread, or transcripts off).
std::shared_ptr<RunRecord> record_run(const platform::SpawnRequest& request,
                                      const std::optional<std::string>& input, bool background);

// A case's home, and the copy of it made just before the case's first run (when failed
// homes are kept), from which a replay starts.
struct FreshHome {
  std::filesystem::path home;
  std::filesystem::path copy;
};

// The transcript of the runs, a replay of them all when the fresh home was kept, and the
// rerun line of the failing step: the run the scenario finished last, or else the last
// one started.
std::string transcript_text(const std::vector<std::shared_ptr<RunRecord>>& runs,
                            const std::optional<FreshHome>& fresh = std::nullopt);
// The environment changes and the command of a run, quoted for a POSIX shell; its input
// comes from printf (or /dev/null when it had none). The files that named the suite as a
// perch's owner are written first, naming the shell's own process ($$).
std::string posix_rerun_line(const RunRecord& run);
// Every run of the case in order, for a POSIX shell, from a new copy of the fresh home
// (the variable h) in a directory of its own beside the home (R): a background run's
// output goes to files there; foreground runs get their input and environment, and their
// exit status is shown; the scenario's waits between runs are slept in whole seconds; the
// files naming the suite as a perch's owner name the shell instead; at the end the
// background runs are waited for (5 s at most, then ended), with their exit status and
// their output files shown.
std::string posix_replay(const std::vector<std::shared_ptr<RunRecord>>& runs,
                         const FreshHome& fresh);
// The same for cmd.exe.
std::string cmd_rerun_line(const RunRecord& run);

}  // namespace driver
