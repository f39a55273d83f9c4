/*
 * Turns the arguments into option values and filters in one pass from left to right, then checks
 * for repeated options. Scanner::run sends an argument to scan_long or scan_cluster by its leading
 * dashes; both look the name up in the option table and store values through record. They share
 * the position next_ with run, since an option may use up the following argument as its value. A
 * returned text means an error and ends the scan; nullopt means to go on.
 */
#include "harness/options/option_scan.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "text/utf8.hpp"

namespace suite {
namespace {

const OptionSpec* find_long(std::string_view name) {
  for (const OptionSpec& spec : option_table()) {
    // The empty check keeps an argument such as "--=x", whose name is empty, from matching an
    // option that has no long name.
    if (!spec.long_name.empty() && spec.long_name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* find_short(std::string_view letter) {
  for (const OptionSpec& spec : option_table()) {
    if (!spec.short_name.empty() && spec.short_name == letter) return &spec;
  }
  return nullptr;
}

// Byte length of the first character, so that a letter outside ASCII is named whole in a
// message; a malformed sequence counts as one letter.
std::size_t first_character_length(std::string_view text) {
  const std::size_t valid = text::valid_sequence_length(text);
  return valid != 0 ? valid : text::invalid_sequence_length(text);
}

bool is_one_character(std::string_view text) {
  return !text.empty() && first_character_length(text) == text.size();
}

std::string unrecognized(std::string_view name) {
  return "Unrecognized option: '" + std::string(name) + "'";
}

std::string argument_missing(std::string_view name) {
  return "Argument to option '" + std::string(name) + "' missing";
}

class Scanner {
 public:
  explicit Scanner(std::span<const std::string> args) : args_(args) {}

  Parsed<ScannedArguments> run() {
    while (next_ < args_.size()) {
      // The position moves on before the argument is scanned, so that record_next_argument finds
      // the one after it.
      const std::string& arg = args_[next_++];
      std::optional<std::string> error;
      // An empty argument and a lone "-" are filters too. Filters do not end the options: those
      // that follow are still scanned.
      if (arg.size() < 2 || arg.front() != '-') {
        scanned_.filters.push_back(arg);
      } else if (arg == "--") {
        const auto rest = args_.subspan(next_);
        scanned_.filters.insert(scanned_.filters.end(), rest.begin(), rest.end());
        break;
      } else if (arg.starts_with("--")) {
        error = scan_long(std::string_view(arg).substr(2));
      } else {
        error = scan_cluster(std::string_view(arg).substr(1));
      }
      if (error) return Rejection::command_line(std::move(*error));
    }
    // Done after the scan, so a malformed argument is reported first even when it follows a
    // repetition. Values are kept by id, so "-q --quiet" counts as the same option given twice.
    for (const OptionSpec& spec : option_table()) {
      if (spec.occurrence == Occurrence::once && scanned_.values(spec.id).size() > 1) {
        return Rejection::command_line("Option '" + std::string(spec.display_name()) +
                                       "' given more than once");
      }
    }
    // A member is not moved from implicitly on return. The move empties the scanner, so run is
    // good for one call.
    return std::move(scanned_);
  }

 private:
  void record(const OptionSpec& spec, std::string_view value) {
    scanned_.occurrences[static_cast<std::size_t>(spec.id)].emplace_back(value);
  }

  // An option's value from the next argument, whatever it looks like.
  std::optional<std::string> record_next_argument(const OptionSpec& spec, std::string_view name) {
    // With "--skip --list", the text "--list" becomes the filter to skip and is not scanned as an
    // option.
    if (next_ == args_.size()) return argument_missing(name);
    record(spec, args_[next_++]);
    return std::nullopt;
  }

  // "--name" or "--name=value"; a one-character name means the short option.
  std::optional<std::string> scan_long(std::string_view body) {
    // Only the first "=" divides: "--skip=a=b" gives the value "a=b", and "--skip=" gives an empty
    // value, which still counts as given.
    const auto equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionSpec* spec = is_one_character(name) ? find_short(name) : find_long(name);
    if (spec == nullptr) return unrecognized(name);
    if (equals != std::string_view::npos) {
      if (!spec->takes_argument()) {
        return "Option '" + std::string(name) + "' does not take an argument";
      }
      record(*spec, body.substr(equals + 1));
      return std::nullopt;
    }
    if (spec->takes_argument()) return record_next_argument(*spec, name);
    // The empty entry is what makes given() true for a flag.
    record(*spec, "");
    return std::nullopt;
  }

  // "-hq", "-Zunstable-options": letters up to one that takes the rest as its value.
  std::optional<std::string> scan_cluster(std::string_view letters) {
    while (!letters.empty()) {
      // The length must not be 0 for non-empty text, or `letters` would not shrink and the loop
      // would not end.
      const std::string_view letter = letters.substr(0, first_character_length(letters));
      letters.remove_prefix(letter.size());
      const OptionSpec* spec = find_short(letter);
      if (spec == nullptr) return unrecognized(letter);
      if (!spec->takes_argument()) {
        record(*spec, "");
      } else if (!letters.empty()) {
        // In "-qZunstable-options", q is recorded as a flag, then Z takes "unstable-options"
        // whole. Had nothing followed Z, the next argument would be its value.
        record(*spec, letters);
        return std::nullopt;
      } else {
        return record_next_argument(*spec, letter);
      }
    }
    return std::nullopt;
  }

  std::span<const std::string> args_;
  std::size_t next_ = 0;
  ScannedArguments scanned_;
};

}  // namespace

Parsed<ScannedArguments> scan_arguments(std::span<const std::string> args) {
  return Scanner(args).run();
}

}  // namespace suite
