/*
 * Drives RunLog against a real file and rereads that file between calls, so the tests check when a
 * line arrives as well as what it says. Each-line logs must show a line right after Append, block
 * logs only after a flush, a full block or the close.
 */
#include "common/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/line_ends.h"
#include "tests/scratch_folder.h"

namespace {

class RunLogTest : public testing::Test {
 protected:
  // With an empty folder name Path() would be /RUN.LOG; a fatal failure here keeps the test body
  // from running.
  void SetUp() override { ASSERT_FALSE(scratch_.dir().empty()); }

  std::string Path() const { return scratch_.dir() + "/RUN.LOG"; }
  // Opens the file anew each time, so text still held in the log's block is not seen. A missing
  // file also reads as empty.
  std::string Read() const {
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return testing_support::WithLf(text.str());
  }

  testing_support::ScratchFolder scratch_{"runlog"};
};

TEST_F(RunLogTest, EachLineReachesTheFileAsItIsWritten) {
  // The temporary stream closes at the end of this statement, so the earlier line is in the file
  // before the log opens it.
  std::ofstream(Path()) << "earlier run\n";
  RunLog log(RunLogWrites::kEachLine);
  ASSERT_EQ(log.Open(Path()), 0);
  log.Append("first");
  EXPECT_EQ(Read(), "earlier run\nfirst\n");
  log.Append("");
  // Percent signs must come through unchanged, which shows that the text is not used as a format.
  log.Append("%s%n");
  EXPECT_EQ(Read(), "earlier run\nfirst\n\n%s%n\n");
  EXPECT_TRUE(log.Close());
  EXPECT_EQ(Read(), "earlier run\nfirst\n\n%s%n\n");
}

TEST_F(RunLogTest, BlocksWaitForAFlushOrTheClose) {
  RunLog log(RunLogWrites::kInBlocks);
  ASSERT_EQ(log.Open(Path()), 0);
  log.Append("first");
  log.Append("second");
  EXPECT_EQ(Read(), "");
  log.Flush();
  EXPECT_EQ(Read(), "first\nsecond\n");
  log.Append("third");
  EXPECT_EQ(Read(), "first\nsecond\n");
  EXPECT_TRUE(log.Close());
  EXPECT_EQ(Read(), "first\nsecond\nthird\n");
}

// Lines beyond a block's room go out in order: the full block first, then a
// line too long for any block in an append of its own.
TEST_F(RunLogTest, LinesBeyondTheBlocksRoomKeepTheirOrder) {
  RunLog log(RunLogWrites::kInBlocks);
  ASSERT_EQ(log.Open(Path()), 0);
  std::string expected;
  // The lines add up to about 141,000 bytes, more than two 64 KiB blocks, so Append has to flush
  // on its own.
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "line " + std::to_string(i) + " " + std::string(60, 'x');
    log.Append(line);
    expected += line + "\n";
  }
  EXPECT_FALSE(Read().empty()) << "a full block is written";
  // Only a prefix can be expected, since the latest lines still wait in the block.
  EXPECT_TRUE(expected.starts_with(Read()));
  // At 300 KiB it exceeds even an empty block, so Append flushes and then writes it directly.
  const std::string longLine(300 * 1024, 'y');
  log.Append(longLine);
  expected += longLine + "\n";
  EXPECT_EQ(Read(), expected) << "the long line went out after the block before it";
  log.Append("last");
  expected += "last\n";
  EXPECT_TRUE(log.Close());
  EXPECT_EQ(Read(), expected);
}

TEST_F(RunLogTest, NothingIsWrittenWhileTheLogIsNotOpen) {
  RunLog log(RunLogWrites::kInBlocks);
  log.Append("lost");
  log.Flush();
  EXPECT_FALSE(log.is_open());
  EXPECT_TRUE(log.Close());
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(RunLogTest, AFolderInItsPlaceIsRefusedWithItsErrorNumber) {
  std::filesystem::create_directory(Path());
  RunLog log(RunLogWrites::kEachLine);
  EXPECT_EQ(log.Open(Path()), EISDIR);
  EXPECT_FALSE(log.is_open());
}

}  // namespace
