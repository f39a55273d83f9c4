/*
 * Feeds a JUnit report by hand, in the order a run would: run_started, then the cases, then
 * run_finished with the tally. A RecordingTerminal gathers what the report writes, and each test
 * compares the whole text, so a changed attribute, order or line end fails it. The cases are held
 * back until the run ends. A separate table checks how junit_names splits a case name into class
 * and case by kind.
 */
#include "harness/reports/junit_report.hpp"

#include <gtest/gtest.h>

#include "report_test_support.hpp"

namespace {

using suite::CaseOutcome;

// The expected documents are appended straight to this, so no line feed may follow the
// declaration.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(JunitReport, WritesTheDeclarationFirstAndTheDocumentAtTheEnd) {
  RecordingTerminal terminal;
  suite::JunitReport report(terminal, suite::PassedOutput::omitted);
  suite::RunTally tally;
  tally.total = 6;
  // The filtered count leaves no trace in the expected document: tests is 6, not 24.
  tally.filtered_out = 18;
  report.run_started(6, std::nullopt);
  report.case_started(case_named("native_a"));
  report.case_still_running(case_named("native_a"));
  // Neither the start of a case nor a notice that it still runs adds to the text.
  EXPECT_EQ(terminal.text, kDeclaration);

  report_case(report, tally, {0, case_named("native_a"), CaseOutcome::passed(), {}, "hidden"});
  // 250 ms becomes time="0.25". The "]]>" in the output would end a CDATA section early, so it is
  // split over two, and the line feed stands between sections as a reference.
  report_case(report, tally,
              {1, case_named("native_b"), CaseOutcome::failed(), std::chrono::milliseconds(250),
               "a]]>b\n"});
  report_case(
      report, tally,
      {2, case_named("native_c"), CaseOutcome::failed_with("want \"x\" & <y>\ngot z"), {}, ""});
  // A time limit counts among the four failures, not as an error, but has the type "timeout" and
  // drops the output of the case.
  report_case(report, tally,
              {3,
               case_named("native_d"),
               {CaseOutcome::Kind::time_limit_exceeded, {}},
               std::chrono::milliseconds(1500),
               "not written"});
  // An ignored case gets no testcase element; it shows only as skipped="1", while tests="6" still
  // includes it.
  report_case(report, tally, {4, case_named("native_e"), CaseOutcome::ignored(), {}, ""});
  report_case(report, tally, {5, case_named("native_f"), CaseOutcome::failed(), {}, ""});
  // The counts stand in the testsuite tag ahead of the cases, so nothing more can be written
  // before the run is over.
  EXPECT_EQ(terminal.text, kDeclaration);

  report.run_finished(tally);
  EXPECT_EQ(terminal.text,
            std::string(kDeclaration) +
                "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
                "failures=\"4\" tests=\"6\" skipped=\"1\" >"
                "<testcase classname=\"integration\" name=\"native_a\" time=\"0\"/>"
                "<testcase classname=\"integration\" name=\"native_b\" time=\"0.25\">"
                "<failure type=\"assert\"/>"
                "<system-out><![CDATA[a]]]]><![CDATA[>b]]>&#xA;<![CDATA[]]></system-out>"
                "</testcase>"
                "<testcase classname=\"integration\" name=\"native_c\" time=\"0\">"
                "<failure message=\"want &quot;x&quot; &amp; &lt;y>&#xA;got z\" type=\"assert\"/>"
                "</testcase>"
                "<testcase classname=\"integration\" name=\"native_d\" time=\"1.5\">"
                "<failure type=\"timeout\"/></testcase>"
                "<testcase classname=\"integration\" name=\"native_f\" time=\"0\">"
                "<failure type=\"assert\"/></testcase>"
                "<system-out/><system-err/></testsuite></testsuites>\n");
}

// With passed output shown, native_a gains a system-out element. Its byte 0x01 is not allowed in
// XML and arrives as U+FFFD. The empty output of native_b adds no element, so its testcase closes
// itself.
TEST(JunitReport, ShowOutputGivesPassedCasesTheirOutput) {
  RecordingTerminal terminal;
  suite::JunitReport report(terminal, suite::PassedOutput::shown);
  suite::RunTally tally;
  tally.total = 2;
  report.run_started(2, 9);
  report_case(report, tally, {0, case_named("native_a"), CaseOutcome::passed(), {}, "hi\x01"});
  report_case(report, tally, {1, case_named("native_b"), CaseOutcome::passed(), {}, ""});
  report.run_finished(tally);
  EXPECT_EQ(terminal.text,
            std::string(kDeclaration) +
                "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
                "failures=\"0\" tests=\"2\" skipped=\"0\" >"
                "<testcase classname=\"integration\" name=\"native_a\" time=\"0\">"
                "<system-out><![CDATA[hi\xEF\xBF\xBD]]></system-out></testcase>"
                "<testcase classname=\"integration\" name=\"native_b\" time=\"0\"/>"
                "<system-out/><system-err/></testsuite></testsuites>\n");
}

// With no cases the suite element is still written, with zero counts and the two closing output
// elements.
TEST(JunitReport, AnEmptyRunIsAnEmptySuite) {
  RecordingTerminal terminal;
  suite::JunitReport report(terminal, suite::PassedOutput::omitted);
  suite::RunTally tally;
  tally.filtered_out = 24;
  report.run_started(0, std::nullopt);
  report.run_finished(tally);
  EXPECT_EQ(terminal.text,
            std::string(kDeclaration) +
                "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
                "failures=\"0\" tests=\"0\" skipped=\"0\" >"
                "<system-out/><system-err/></testsuite></testsuites>\n");
}

struct NamesCase {
  suite::CaseKind kind;
  std::string_view name;
  std::string class_name;
  std::string case_name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NamesCase.
void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << c.name;
}

class JunitNamesTest : public testing::TestWithParam<NamesCase> {};

TEST_P(JunitNamesTest, SplitsTheNameByKind) {
  suite::CaseDescriptor d = case_named(GetParam().name);
  // The kind is set after the descriptor is built, so the row alone decides how the name is split.
  d.kind = GetParam().kind;
  const suite::JunitNames names = suite::junit_names(d);
  EXPECT_EQ(names.class_name, GetParam().class_name);
  EXPECT_EQ(names.case_name, GetParam().case_name);
}

using suite::CaseKind;
// A unit name splits at its last "::", so "store::tests::round_trip" gives "store::tests" and
// "round_trip". A doc example splits at its first " - " with outer spaces trimmed: "a - b - c"
// gives "a" and "b - c". Without a separator both kinds fall back to the class "main". Integration
// and other names stay whole, whatever separators they hold.
INSTANTIATE_TEST_SUITE_P(
    Table, JunitNamesTest,
    testing::Values(NamesCase{CaseKind::integration, "native_setup", "integration", "native_setup"},
                    NamesCase{CaseKind::integration, "a::b", "integration", "a::b"},
                    NamesCase{CaseKind::unit, "store::tests::round_trip", "store::tests",
                              "round_trip"},
                    NamesCase{CaseKind::unit, "a::b", "a", "b"},
                    NamesCase{CaseKind::unit, "lonely", "main", "lonely"},
                    NamesCase{CaseKind::doc_example, " src/lib.x - Parser::new (line 12) ",
                              "src/lib.x", "Parser::new (line 12)"},
                    NamesCase{CaseKind::doc_example, "a - b - c", "a", "b - c"},
                    NamesCase{CaseKind::doc_example, "  no separator ", "main", "no separator"},
                    NamesCase{CaseKind::other, "x::y - z", "unknown", "x::y - z"}));

}  // namespace
