/*
 * Collects finished cases and writes them as one XML document when the run ends. run_started has
 * to come first, because it writes the XML declaration that opens the output. case_finished then
 * stores each result, and run_finished renders the stored ones in arrival order, takes the suite's
 * counts from the tally and empties the store.
 */
#include "harness/reports/junit_report.hpp"

#include "harness/reports/json_text.hpp"
#include "harness/reports/xml_text.hpp"

namespace suite {
namespace {

// The class of a unit case without "::" and of a documentation example without " - ":
// the compiled program as a whole.
constexpr std::string_view kProgramClass = "main";

// Returns a view into the argument, empty when there is nothing but white space. For " a b " the
// first and last kept positions are 1 and 3, so three characters remain.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string system_out(std::string_view output) {
  return "<system-out>" + xml_character_data(xml_text(output)) + "</system-out>";
}

}  // namespace

JunitNames junit_names(const CaseDescriptor& descriptor) {
  const std::string_view name = descriptor.name;
  switch (descriptor.kind) {
    case CaseKind::integration:
      return {"integration", std::string(name)};
    case CaseKind::unit: {
      // The last "::" separates module path from case: "net::tcp::connects" becomes class
      // "net::tcp" and name "connects".
      const std::size_t last = name.rfind("::");
      if (last == std::string_view::npos) return {std::string(kProgramClass), std::string(name)};
      return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
    }
    case CaseKind::doc_example: {
      // Split at the first " - "; a further one stays in the case part.
      const std::size_t dash = name.find(" - ");
      if (dash == std::string_view::npos) {
        return {std::string(kProgramClass), std::string(trimmed(name))};
      }
      return {std::string(trimmed(name.substr(0, dash))),
              std::string(trimmed(name.substr(dash + 3)))};
    }
    case CaseKind::other:
      break;
  }
  return {"unknown", std::string(name)};
}

// The count and seed are not written; the totals come from the tally at the end. No line feed
// follows, which keeps the whole output on a single line.
void JunitReport::run_started(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/) {
  terminal_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  terminal_.flush();
}

// A case without a measured time is stored with zero and later shows time="0".
void JunitReport::case_finished(const CompletedCase& done) {
  results_.push_back(
      {done.descriptor, done.outcome, done.exec_time.value_or(Duration::zero()), done.output});
}

void JunitReport::run_finished(const RunTally& tally) {
  std::string document = "<testsuites>";
  document += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
              std::to_string(tally.failed) + "\" tests=\"" + std::to_string(tally.total) +
              "\" skipped=\"" + std::to_string(tally.ignored) + "\" >";
  for (const StoredResult& r : results_) {
    // An ignored case counts in the skipped attribute but gets no testcase element.
    if (r.outcome.kind == CaseOutcome::Kind::ignored) continue;
    const JunitNames names = junit_names(r.descriptor);
    document += "<testcase classname=\"" + names.class_name + "\" name=\"" + names.case_name +
                "\" time=\"" + json_seconds(r.duration) + "\"";
    switch (r.outcome.kind) {
      case CaseOutcome::Kind::passed:
        // A passed case with no output to show is closed at once as an empty element.
        if (passed_output_ == PassedOutput::shown && !r.output.empty()) {
          document.append(">").append(system_out(r.output)).append("</testcase>");
        } else {
          document += "/>";
        }
        break;
      case CaseOutcome::Kind::failed:
      case CaseOutcome::Kind::failed_with_message:
        document += ">";
        // Only a failure with a message carries the message attribute. Both forms show captured
        // output regardless of the passed-output setting.
        if (r.outcome.kind == CaseOutcome::Kind::failed) {
          document += "<failure type=\"assert\"/>";
        } else {
          document += "<failure message=\"" + xml_attribute_escaped(xml_text(r.outcome.message)) +
                      "\" type=\"assert\"/>";
        }
        if (!r.output.empty()) document += system_out(r.output);
        document += "</testcase>";
        break;
      // Told apart from other failures by its type; any output of the case is left out here.
      case CaseOutcome::Kind::time_limit_exceeded:
        document += "><failure type=\"timeout\"/></testcase>";
        break;
      // Skipped at the top of the loop already; named here so that the switch covers this kind
      // too.
      case CaseOutcome::Kind::ignored:
        break;
    }
  }
  document += "<system-out/><system-err/></testsuite></testsuites>\n";
  // The document now holds the text, and emptying the store keeps these cases out of a later
  // document from the same object.
  results_.clear();
  terminal_.write(document);
  terminal_.flush();
}

}  // namespace suite
