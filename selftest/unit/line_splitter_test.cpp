#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/capture_buffer.hpp"
#include "driver/output_bound.hpp"

namespace {

using driver::CaptureBuffer;
using driver::LineSplitter;

TEST(LineSplitter, KeepsWholeLinesWithoutTheirLineEnds) {
  CaptureBuffer buffer;
  LineSplitter lines;
  EXPECT_TRUE(lines.feed("REAL_MESSAGE\r\n\nDEF", buffer));
  EXPECT_EQ(buffer.snapshot(), "REAL_MESSAGE\n\n");  // a line never shows half-read
  EXPECT_TRUE(lines.feed("ERRED_NOTICE\n", buffer));
  EXPECT_EQ(buffer.snapshot(), "REAL_MESSAGE\n\nDEFERRED_NOTICE\n");
}

// Past the bound the lines are counted, not kept: a flood costs no more than the bound,
// and the snapshot says how much is missing. A line longer than the bound, fed in pieces
// with no line feed, fills the buffer as well.
TEST(LineSplitter, KeepsNoMoreThanTheBoundAndCountsTheRest) {
  const std::string line(1023, 'x');
  const std::size_t fitting = driver::kOutputBound / 1024;  // lines of 1023 bytes and a line feed
  std::string fitting_lines;
  for (std::size_t i = 1; i < fitting; ++i)
    fitting_lines += line + "\n";
  struct Flood {
    const char* name;
    std::string piece;
    std::size_t pieces;
    std::string kept;  // after "first\n"
    std::uint64_t left_out;
  };
  const Flood floods[] = {
      // "first\n" and fitting - 1 lines fit; the next line and the three after it do not.
      {"lines", line + "\n", fitting + 3, fitting_lines, 4 * 1024},
      {"one endless line", line, 2 * fitting, "", 2 * fitting * 1023},
  };
  for (const Flood& flood : floods) {
    CaptureBuffer buffer;
    LineSplitter lines;
    EXPECT_TRUE(lines.feed("first\n", buffer)) << flood.name;
    for (std::size_t i = 0; i < flood.pieces; ++i)
      EXPECT_TRUE(lines.feed(flood.piece, buffer)) << flood.name;
    lines.finish(buffer);
    EXPECT_EQ(buffer.snapshot(), "first\n" + flood.kept + driver::left_out_note(flood.left_out))
        << flood.name;
  }
}

TEST(LineSplitter, TakesALastLineWithoutLineFeedUnchanged) {
  CaptureBuffer buffer;
  LineSplitter lines;
  EXPECT_TRUE(lines.feed("one\ntwo\r", buffer));
  lines.finish(buffer);
  EXPECT_EQ(buffer.snapshot(), "one\ntwo\r\n");
}

TEST(LineSplitter, StopsAtALineThatIsNotUtf8) {
  CaptureBuffer buffer;
  LineSplitter lines;
  EXPECT_FALSE(lines.feed("before\nbad \xff line\nafter\n", buffer));
  EXPECT_EQ(buffer.snapshot(), "before\n");
}

// The same holds for a last line that the stream ends without a line feed: invalid or cut
// short, it never reaches the text.
TEST(LineSplitter, DropsALastLineThatIsNotUtf8) {
  for (const char* last : {"bad \xff", "cut caf\xc3"}) {
    CaptureBuffer buffer;
    LineSplitter lines;
    EXPECT_TRUE(lines.feed(std::string("before\n") + last, buffer));
    lines.finish(buffer);
    EXPECT_EQ(buffer.snapshot(), "before\n") << last;
  }
}

TEST(LineSplitter, JudgesASequenceSplitAcrossReadsWhole) {
  CaptureBuffer buffer;
  LineSplitter lines;
  EXPECT_TRUE(lines.feed("caf\xc3", buffer));
  EXPECT_TRUE(lines.feed("\xa9\n", buffer));
  EXPECT_EQ(buffer.snapshot(), "caf\u00e9\n");
}

TEST(LineSplitter, EndOfStreamRightAfterALineAddsNothing) {
  CaptureBuffer buffer;
  LineSplitter lines;
  EXPECT_TRUE(lines.feed("only\n", buffer));
  lines.finish(buffer);
  EXPECT_EQ(buffer.snapshot(), "only\n");
}

TEST(CaptureBuffer, WaitForTheReaderEndsAtItsBound) {
  CaptureBuffer buffer;
  EXPECT_FALSE(buffer.wait_closed(std::chrono::milliseconds(1)));
  std::thread reader([&] { buffer.close(); });
  EXPECT_TRUE(buffer.wait_closed(std::chrono::seconds(60)));
  reader.join();
}

}  // namespace
