// The POSIX shell's side of the transcript: the rerun line of one step and the replay of a
// whole case, both written by the same words (quoting, input, environment, perch owners).
#include <cmath>
#include <cstdio>

#include "driver/transcript.hpp"

namespace driver {
namespace {

std::string posix_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// `text` as one word of a POSIX shell, every occurrence of `home` (when not empty) written
// as the variable h, the scratch home of a replay.
std::string posix_word(std::string_view text, std::string_view home) {
  if (home.empty()) return posix_quoted(text);
  std::string word;
  std::size_t from = 0;
  for (std::size_t at = text.find(home); at != std::string_view::npos; at = text.find(home, from)) {
    if (at > from) word += posix_quoted(text.substr(from, at - from));
    word += "\"$h\"";
    from = at + home.size();
  }
  if (from < text.size() || word.empty()) word += posix_quoted(text.substr(from));
  return word;
}

// The bytes as a printf format that prints exactly them: no conversion, no escape, and
// every byte outside printable ASCII as an octal escape; so is a '-' that begins it, which
// printf would take for an option.
std::string printf_format(std::string_view bytes) {
  std::string format;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '-' && format.empty()) {
      format += "\\055";
    } else if (c == '%') {
      format += "%%";
    } else if (c == '\\') {
      format += "\\\\";
    } else if (byte < 0x20 || byte > 0x7e) {
      char octal[8];
      (void)std::snprintf(octal, sizeof octal, "\\%03o", byte);
      format += octal;
    } else {
      format += c;
    }
  }
  return posix_quoted(format);
}

// The variables the run sets and its command.
std::string command_words(const RunRecord& run, std::string_view home) {
  std::string command;
  for (const platform::EnvChange& change : run.request.environment) {
    if (change.value) command += change.name + "=" + posix_word(*change.value, home) + " ";
  }
  command += posix_word(run.request.program, home);
  for (const std::string& argument : run.request.arguments)
    command.append(" ").append(posix_word(argument, home));
  return command;
}

// A foreground run: its command with its input, from printf, or /dev/null when it had none.
std::string with_input(const RunRecord& run, const std::string& command) {
  if (run.input) return "printf " + printf_format(*run.input) + " | " + command;
  return run.background ? command : command + " < /dev/null";
}

// `body` in a subshell that first removes the variables the run removed.
std::string with_removed(const RunRecord& run, const std::string& body) {
  std::string removed;
  for (const platform::EnvChange& change : run.request.environment) {
    if (!change.value) removed += change.name + " ";
  }
  if (removed.empty()) return body;
  removed.pop_back();
  return "(unset " + removed + "; " + body + ")";
}

// The owner the tool finds alive is the shell that runs the line ($$).
std::string owner_write(const OwnerFile& owner, std::string_view home) {
  return "printf '%s' " + posix_word(owner.before_id, home) + "\"$$\"" +
         posix_word(owner.after_id, home) + " > " + posix_word(owner.path.string(), home);
}

// The whole seconds to wait before run `i` of the replay: the time the scenario let pass
// between the last moment it knew of (the previous start, or a run that finished since)
// and the run's start, rounded up; none for a gap that is only the suite's own work.
long long seconds_before(const std::vector<std::shared_ptr<RunRecord>>& runs, std::size_t i) {
  if (i == 0) return 0;
  std::chrono::steady_clock::time_point latest = runs[i - 1]->started;
  for (std::size_t j = 0; j < i; ++j) {
    const auto finished = runs[j]->finished_at;
    if (finished && *finished <= runs[i]->started && *finished > latest) latest = *finished;
  }
  const std::chrono::duration<double> gap = runs[i]->started - latest;
  if (gap < std::chrono::milliseconds(50)) return 0;
  return static_cast<long long>(std::ceil(gap.count()));
}

}  // namespace

std::string posix_rerun_line(const RunRecord& run) {
  std::string command = with_input(run, command_words(run, {}));
  std::string owners;
  for (const OwnerFile& owner : run.owner_files)
    owners += owner_write(owner, {}) + " && ";
  return with_removed(run, owners + command);
}

std::string posix_replay(const std::vector<std::shared_ptr<RunRecord>>& runs,
                         const FreshHome& fresh) {
  const std::string home = fresh.home.string();
  std::string text = "R=" + posix_quoted(home) + ".replay.$$ && mkdir \"$R\" && cp -R " +
                     posix_quoted(fresh.copy.string()) + " \"$R/home\" && h=\"$R/home\"\n";
  std::size_t owners_written = 0;
  std::string background;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RunRecord& run = *runs[i];
    const std::string n = std::to_string(i + 1);
    if (const long long seconds = seconds_before(runs, i); seconds > 0)
      text += "sleep " + std::to_string(seconds) + "\n";
    for (; owners_written < run.owner_files.size(); ++owners_written)
      text += owner_write(run.owner_files[owners_written], home) + "\n";
    if (run.background) {
      // exec: the process waited for and ended at the end is the tool itself.
      const std::string words = command_words(run, home);
      const std::string started = with_removed(run, "exec " + words);
      text += started.front() == '(' ? started : words;
      text.append(" > \"$R/run").append(n).append(".out\" 2> \"$R/run").append(n);
      text.append(".err\" & p").append(n).append("=$!\n");
      background += " $p" + n;
    } else {
      text += with_removed(run, with_input(run, command_words(run, home)));
      text.append("; echo \"run ").append(n).append(": exit status $?\"\n");
    }
  }
  if (background.empty()) return text;
  // The background runs are waited for 5 s at most, then ended; the guard that ends them
  // is itself ended, with its sleep, once they are over.
  text.append("( trap 'kill $s 2>/dev/null; exit' TERM; sleep 5 & s=$!; wait $s; kill");
  text.append(background).append(" ) > /dev/null 2>&1 & g=$!\n");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i]->background) continue;
    const std::string n = std::to_string(i + 1);
    text.append("wait $p").append(n).append("; echo \"run ").append(n);
    text.append(": exit status $?\"\n");
  }
  text.append("kill $g 2>/dev/null; wait $g\n");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i]->background) continue;
    const std::string n = std::to_string(i + 1);
    text.append("echo '---- run ").append(n).append(" stdout ----'; cat \"$R/run").append(n);
    text.append(".out\"; echo '---- run ").append(n).append(" stderr ----'; cat \"$R/run");
    text.append(n).append(".err\"\n");
  }
  return text;
}

}  // namespace driver
