#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/capture_buffer.hpp"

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
