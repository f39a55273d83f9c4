/*
 * Records the tool runs of a case and prints them when it fails. CaseRecording points a
 * thread-local at its record; record_run adds each run there before it starts, and
 * RunRecord::finish fills in the ending later through the same shared object. The destructor
 * clears the pointer and hands the record to the end of the case, where transcript_text prints the
 * runs, a replay if the first home was copied, and a rerun line for one step. Runs must therefore
 * be recorded on the thread that made the CaseRecording, during its lifetime.
 */
#include "driver/transcript.hpp"

#include <cstdio>

#include "harness/run/capture.hpp"
#include "harness/run/case_context.hpp"
#include "harness/run/kept_directories.hpp"
#include "platform/dirs.hpp"
#include "platform/error_text.hpp"
#include "platform/thread.hpp"
#include "text/quoted.hpp"

namespace driver {

// Held by shared pointer, because the callback at the end of the case uses it after the
// CaseRecording is gone.
struct CaseRecording::Record {
  std::vector<std::shared_ptr<RunRecord>> runs;
  std::vector<OwnerFile> owner_files;
  bool keep_fresh_home = false;    // failed homes are kept, so a replay can start
  std::optional<FreshHome> fresh;  // made at the first run
};

namespace {

// The calling thread's recording, while a case runs there with transcripts on.
thread_local CaseRecording::Record* t_record = nullptr;
// Counts finished runs of the current case, so that transcript_text can tell which one finished
// last.
thread_local std::size_t t_finished = 0;

// Text of up to twice the kept size is shown whole. One byte more, and the two ends are shown with
// "1 byte left out here" between them, so head and tail never overlap.
std::string limited(std::string_view bytes) {
  if (bytes.size() <= 2 * kTranscriptKeptAtEachEnd) return text::quoted(bytes);
  const std::size_t left_out = bytes.size() - 2 * kTranscriptKeptAtEachEnd;
  std::string text = text::quoted(bytes.substr(0, kTranscriptKeptAtEachEnd));
  text.append(" ... (").append(std::to_string(left_out));
  text.append(left_out == 1 ? " byte" : " bytes").append(" left out here) ... ");
  return text + text::quoted(bytes.substr(bytes.size() - kTranscriptKeptAtEachEnd));
}

// "0.250 s after run 3 started": the moment `came`, from the start of the last run started
// before it.
std::string moment_text(std::chrono::steady_clock::time_point came,
                        const std::vector<std::shared_ptr<RunRecord>>& runs) {
  // Runs stand in start order, so the last match is the latest start. With starts at 0, 2 and 5 s,
  // a line that came at 4 s gives step 1, shown as run 2.
  std::size_t step = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i]->started <= came) step = i;
  }
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(came - runs[step]->started);
  // Whole seconds and a zero-padded remainder: 1005 ms prints as "1.005 s".
  char seconds[32];
  (void)std::snprintf(seconds, sizeof seconds, "%lld.%03lld s",
                      static_cast<long long>(since.count() / 1000),
                      static_cast<long long>(since.count() % 1000));
  return std::string(seconds) + " after run " + std::to_string(step + 1) + " started";
}

// What the scenario's line reader took in, line by line, with when each line came.
std::string read_lines_text(const CaptureBuffer& lines,
                            const std::vector<std::shared_ptr<RunRecord>>& runs) {
  const std::vector<CaptureBuffer::TimedLine> timed = lines.timed_lines();
  if (timed.empty()) return "read by the scenario itself: no line came\n";
  std::string text = "read by the scenario itself, line by line:\n";
  for (const CaptureBuffer::TimedLine& line : timed)
    text += "    " + limited(line.text) + ", " + moment_text(line.came, runs) + "\n";
  return text;
}

std::string command_text(const platform::SpawnRequest& request) {
  std::string text = text::quoted(request.program);
  for (const std::string& argument : request.arguments)
    text.append(" ").append(text::quoted(argument));
  return text;
}

std::string environment_text(const std::vector<platform::EnvChange>& changes) {
  std::string text;
  for (const platform::EnvChange& change : changes) {
    if (!text.empty()) text += ", ";
    text +=
        change.value ? change.name + "=" + text::quoted(*change.value) : change.name + " removed";
  }
  return text.empty() ? "unchanged" : text;
}

std::string input_text(const RunRecord& run) {
  // Asked first, since a background run is described this way whatever its record holds as input.
  if (run.background) return "the suite's own (a background run)";
  if (!run.input) return "none (closed at once)";
  return limited(*run.input);
}

// A copy of the home the first run's HOME names, as the scenario made it, beside it: a
// directory of the run's own, which an interrupt removes as it removes the homes.
void keep_fresh_home(CaseRecording::Record& record, const platform::SpawnRequest& request) {
  for (const platform::EnvChange& change : request.environment) {
    // Skips removals, which have no value; the first HOME that has one decides, and the loop ends
    // with it.
    if (change.name != "HOME" || !change.value) continue;
    const std::filesystem::path home = *change.value;
    platform::Result<std::filesystem::path> made =
        platform::make_owned_directory(home.parent_path(), home.filename().string() + ".fresh-");
    if (!made) return;  // without it, the transcript goes without its replay
    std::error_code error;
    std::filesystem::copy(home, made.value(), std::filesystem::copy_options::recursive, error);
    if (error) {
      // A half-made copy would replay from the wrong state, so it is removed and fresh stays
      // unset.
      platform::remove_owned_directory(made.value());
      return;
    }
    record.fresh = FreshHome{home, std::move(made).value()};
    return;
  }
}

std::string cmd_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void RunRecord::finish(const RunResult& result) {
  // Incremented before use, so the first run to finish in a case gets 1.
  finished_as = ++t_finished;
  finished_at = std::chrono::steady_clock::now();
  if (!result) {
    // Returns with both streams unset, as a run without a result has no output to show.
    ending = "no result: " + platform::describe_error(result.error());
    return;
  }
  const ToolOutput& output = result.value();
  ending = output.signal != 0 ? "ended by signal " + std::to_string(output.signal)
                              : "exit status " + std::to_string(output.exit_code);
  out = output.out;
  err = output.err;
}

CaseRecording::CaseRecording() {
  const suite::CaseContext* context = suite::current_case();
  // Otherwise record_ stays null, and the destructor then has nothing to hand over.
  if (context != nullptr && context->evidence().transcripts) {
    record_ = std::make_shared<Record>();
#ifndef _WIN32  // the replay is written for a POSIX shell
    record_->keep_fresh_home = context->evidence().keep_directories;
#endif
    t_record = record_.get();
  }
  t_finished = 0;
}

CaseRecording::~CaseRecording() {
  if (!record_) return;
  // Cleared before the handover, so a run started later on this thread is not added to a finished
  // case.
  t_record = nullptr;
  // Without the memory to hand it over, a failed case goes without its transcript.
  (void)suite::hand_to_case_end([this] {
    // Captures a copy of the shared pointer, not this. The text is built only when the callback
    // runs, so an ending stored before then is still shown.
    return [record = record_](const suite::CaseEnd& end) {
      if (end.failed) suite::print_err(transcript_text(record->runs, record->fresh));
      if (!record->fresh) return;
      if (end.failed && end.evidence.keep_directories) {
        suite::keep_directory(
            record->fresh->copy,
            "kept the home of " + suite::current_thread_name() + " as it was before its first run");
      } else {
        platform::remove_owned_directory(record->fresh->copy);
      }
    };
  });
}

std::shared_ptr<RunRecord> record_run(const platform::SpawnRequest& request,
                                      const std::optional<std::string>& input, bool background) {
  if (t_record == nullptr) return nullptr;
  auto record = std::make_shared<RunRecord>();
  record->request = request;
  // A copy of the owner files noted so far: one written later belongs to later runs, and
  // posix_replay relies on each run's list extending the one before.
  record->owner_files = t_record->owner_files;
  record->input = input;
  record->background = background;
  // Must come before the caller starts the tool, which may change the home; later runs would find
  // it already changed.
  if (t_record->runs.empty() && t_record->keep_fresh_home) keep_fresh_home(*t_record, request);
  // Taken after the copy, so the time spent copying does not count as part of the run.
  record->started = std::chrono::steady_clock::now();
  t_record->runs.push_back(record);
  return record;
}

void rerun_keeps_an_owner(const std::filesystem::path& path, std::string_view text) {
  if (t_record == nullptr) return;
  const std::string id = "\"pid\":" + std::to_string(platform::current_process_id());
  const std::size_t at = text.find(id);
  // A text that does not name this process needs no new owner in a rerun.
  if (at == std::string_view::npos) return;
  const std::size_t after = at + id.size();
  // Splits the text around the process id: with id 42, {"pid":42,"a":1} is kept as {"pid": and
  // ,"a":1}, and the rerun writes its shell's id between them.
  t_record->owner_files.push_back(
      {path, std::string(text.substr(0, at)) + "\"pid\":", std::string(text.substr(after))});
}

std::string transcript_text(const std::vector<std::shared_ptr<RunRecord>>& runs,
                            const std::optional<FreshHome>& fresh) {
  std::string text = "\n---- the tool runs of this case, in order ----\n";
  // This return also guards runs.back() below, which needs at least one run.
  if (runs.empty()) return text + "(none)\n";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RunRecord& run = *runs[i];
    text.append("run ").append(std::to_string(i + 1)).append(": ");
    text.append(command_text(run.request)).append("\n");
    text += "  environment: " + environment_text(run.request.environment) + "\n";
    text += "  stdin: " + input_text(run) + "\n";
    text += "  ended: " + run.ending.value_or("still running at the failure") + "\n";
    const std::string unread =
        run.outputs_handed_over ? "(read by the scenario itself, not recorded)" : "(not read)";
    // Recorded output wins; timed lines are used only when none was recorded, and the fixed note
    // when there is neither.
    if (!run.out && run.read_by_the_scenario)
      text += "  stdout: " + read_lines_text(*run.read_by_the_scenario, runs);
    else
      text += "  stdout: " + (run.out ? limited(*run.out) : unread) + "\n";
    text += "  stderr: " + (run.err ? limited(*run.err) : unread) + "\n";
  }
  // Starts from the last run started and moves to one that finished later. With finishing numbers
  // 1, 3 and 2, the second run is chosen.
  const RunRecord* step = runs.back().get();
  for (const std::shared_ptr<RunRecord>& run : runs) {
    if (run->finished_as > step->finished_as) step = run.get();
  }
  if (fresh) {
    text +=
        "replay every run of the case by hand (a POSIX shell), from its home as it was "
        "before its first run:\n";
    const std::string replay = posix_replay(runs, *fresh);
    for (std::size_t from = 0; from < replay.size();) {
      // Relies on the replay ending in a line feed: without one, end would be npos and end + 1
      // would wrap to 0, starting the loop again.
      const std::size_t end = replay.find('\n', from);
      text += "  " + replay.substr(from, end - from + 1);
      from = end + 1;
    }
  }
  text += "rerun the failing step by hand:\n  ";
#ifdef _WIN32
  text += cmd_rerun_line(*step);
#else
  text += posix_rerun_line(*step);
#endif
  return text + "\n";
}

std::string cmd_rerun_line(const RunRecord& run) {
  std::string line;
  // In cmd.exe, set with nothing after the equals sign deletes the variable, which is how a
  // removed one is written.
  for (const platform::EnvChange& change : run.request.environment)
    line += "set \"" + change.name + "=" + change.value.value_or("") + "\" & ";
  line += cmd_quoted(run.request.program);
  for (const std::string& argument : run.request.arguments)
    line.append(" ").append(cmd_quoted(argument));
  // cmd.exe has no way to write exact bytes to a program's input: type them.
  if (run.input) return line + "    (then type the standard input shown above, and Ctrl+Z)";
  // NUL gives a foreground run without input an immediate end of input; a background run keeps the
  // console's.
  return run.background ? line : line + " < NUL";
}

}  // namespace driver
