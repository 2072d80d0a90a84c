/*
 * Tests the parts of the frame that need no directory: time stamps, line output and the guard
 * around steps. The stamp table sets a time zone for each row and checks the text. The line tests
 * drive FrameLines first without an open run log, then with one in either write mode, reading the
 * file back between calls to see when lines reach it. The guard tests hand returning and throwing
 * steps to RunGuarded and collect the failure lines in a sink of their own.
 */
#include "common/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame_lines.h"
#include "common/run_log.h"
#include "tests/line_ends.h"
#include "tests/scratch_folder.h"

namespace {

// Sets TZ for the life of the guard, then puts back what was there.
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const char* zone) {
    const char* saved = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv gave.
    if (saved != nullptr) saved_ = saved;
    setenv("TZ", zone, 1);
    // localtime_r need not reread TZ by itself; tzset makes the new zone take effect.
    tzset();
  }
  ~TimeZoneGuard() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // TZ was not set before, which differs from set but empty, so it is removed.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

struct StampCase {
  const char* zone;
  std::time_t time;
  const char* text;
};
// Test names and failure messages show the case by what it expects.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.zone << " " << c.text; }

class FormatTimeStampTest : public testing::TestWithParam<StampCase> {};

TEST_P(FormatTimeStampTest, FormatsLocalTimeInTwoDigitFields) {
  const TimeZoneGuard zone(GetParam().zone);
  char area[kTimeStampAreaSize];
  char* result = FormatTimeStamp(GetParam().time, area);
  EXPECT_EQ(result, area);
  EXPECT_STREQ(area, GetParam().text);
}

// The rows run from the epoch to 2147483647, the largest signed 32-bit time. 819513780 appears
// twice: 02:43 in UTC less five hours is 21:43, so a formatter that ignored TZ would fail the EST5
// row.
INSTANTIATE_TEST_SUITE_P(Times, FormatTimeStampTest,
                         testing::Values(StampCase{"UTC0", 0, "01/01/70 00:00:00"},
                                         StampCase{"UTC0", 819513780, "12/21/95 02:43:00"},
                                         StampCase{"UTC0", 1234567890, "02/13/09 23:31:30"},
                                         StampCase{"UTC0", 2147483647, "01/19/38 03:14:07"},
                                         // Local time: five hours behind, the day before.
                                         StampCase{"EST5", 819513780, "12/20/95 21:43:00"}));

// Before the frame opens the run log, its lines go to the console only.
struct LineCase {
  const char* name;
  std::function<void(LineSink&)> write;
  std::string console;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineWriterTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineWriterTest, WritesTheLineWholeWithNamesAsTheyStand) {
  // Never opened, so the lines must reach the console without a log.
  RunLog log(RunLogWrites::kEachLine);
  FrameLines lines(&log);
  testing::internal::CaptureStdout();
  GetParam().write(lines);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().console);
}

// The rows with %s, %d and %n show that text is not taken as a format. Line adds its own line end
// even when the text has one, so OwnLineEnd yields two.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineWriterTest,
    testing::Values(
        LineCase{"Plain", [](LineSink& lines) { lines.Line("Tree is <KESTROVA_TREE>"); },
                 "Tree is <KESTROVA_TREE>\n"},
        LineCase{"OwnLineEnd", [](LineSink& lines) { lines.Line("NWIsDSServer() = <0>\n"); },
                 "NWIsDSServer() = <0>\n\n"},
        LineCase{"Empty", [](LineSink& lines) { lines.Line(""); }, "\n"},
        LineCase{"FormatCharacters",
                 [](LineSink& lines) { lines.Line(" Restored Extended class: <%s%d%n>"); },
                 " Restored Extended class: <%s%d%n>\n"},
        LineCase{"FailureLine",
                 [](LineSink& lines) { lines.FailureLine("An NDS connection is required."); },
                 "An NDS connection is required.\n"},
        LineCase{"Failure",
                 [](LineSink& lines) { lines.CallFailure("NWDSCreateContext", -328, {}); },
                 "NWDSCreateContext() = <-328>\n"},
        LineCase{"FailurePositive",
                 [](LineSink& lines) { lines.CallFailure("NWDSFreeContext", 34905, {}); },
                 "NWDSFreeContext() = <34905>\n"},
        LineCase{"FailureNameWithFormat",
                 [](LineSink& lines) { lines.CallFailure("%s%n", -601, {}); }, "%s%n() = <-601>\n"},
        LineCase{"FailureWithReasons",
                 [](LineSink& lines) {
                   // An empty reason still takes a line, hence the second line end that closes the
                   // expected text.
                   lines.CallFailure("NWDSDefineAttr", -661, {"cannot define <A>: %s", ""});
                 },
                 "NWDSDefineAttr() = <-661>\ncannot define <A>: %s\n\n"},
        LineCase{"LongLine", [](LineSink& lines) { lines.Line(std::string(5000, 'x')); },
                 std::string(5000, 'x') + "\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// With the run log open, every line goes to the console, then to the log; a
// log written in blocks takes its pending lines out with each failure line.
class LinesAndLogTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a folder.
  void SetUp() override { ASSERT_FALSE(scratch_.dir().empty()); }
  std::string LogPath() const { return scratch_.dir() + "/RUN.LOG"; }
  // Reads through a stream of its own, so it sees only what has left the log's buffer; pending
  // lines are absent.
  std::string Log() const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return testing_support::WithLf(text.str());
  }

  // Belongs to the fixture, so it outlives the RunLog that a test body opens in it.
  testing_support::ScratchFolder scratch_{"framelines"};
};

TEST_F(LinesAndLogTest, EachLineLogHoldsEveryLineAsItIsWritten) {
  RunLog log(RunLogWrites::kEachLine);
  ASSERT_EQ(log.Open(LogPath()), 0);
  FrameLines lines(&log);
  testing::internal::CaptureStdout();
  lines.Line("Tree is <T>");
  // The log is still open: the line must be in the file before any failure line or Close.
  EXPECT_EQ(Log(), "Tree is <T>\n");
  lines.CallFailure("NWDSReadAttrDef", -601, {"the reason"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Tree is <T>\nNWDSReadAttrDef() = <-601>\nthe reason\n");
  EXPECT_EQ(Log(), "Tree is <T>\nNWDSReadAttrDef() = <-601>\nthe reason\n");
}

TEST_F(LinesAndLogTest, BlockLogTakesItsLinesOutWithEachFailureLine) {
  RunLog log(RunLogWrites::kInBlocks);
  ASSERT_EQ(log.Open(LogPath()), 0);
  FrameLines lines(&log);
  testing::internal::CaptureStdout();
  lines.Line("Tree is <T>");
  lines.Line(" Extended attribute: <A>");
  EXPECT_EQ(Log(), "");
  lines.FailureLine(" Unable to archive attribute: <B,C> (a comma or line end in its name)");
  const std::string upToFailure =
      "Tree is <T>\n Extended attribute: <A>\n"
      " Unable to archive attribute: <B,C> (a comma or line end in its name)\n";
  EXPECT_EQ(Log(), upToFailure);
  lines.Line("after");
  // A plain line after a flush waits again: the file has not grown.
  EXPECT_EQ(Log(), upToFailure);
  lines.CallFailure("NWDSGetAttrDef", -601, {"the reason"});
  // Only the call's own line goes out with what was pending; its reason comes after the flush and
  // waits for Close.
  EXPECT_EQ(Log(), upToFailure + "after\nNWDSGetAttrDef() = <-601>\n")
      << "the call's failure line went out with the lines before it";
  EXPECT_TRUE(log.Close());
  EXPECT_EQ(Log(), upToFailure + "after\nNWDSGetAttrDef() = <-601>\nthe reason\n");
  // Console and log end up with the same lines in the same order, whatever the flushes between.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), Log());
}

// A step that throws: its failure line, and a failure status in place of a
// result, so the run goes on to its shutdown instead of an abort.
struct GuardCase {
  const char* name;
  std::function<NdsStatus()> step;
  NdsStatus status;
  std::vector<std::string> failureLines;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

// Keeps the failure lines it is given; other lines fail the test.
class FailureLines : public LineSink {
 public:
  // RunGuarded must report through FailureLine, which in FrameLines also flushes the log, and not
  // through Line.
  void Line(std::string_view text) override { ADD_FAILURE() << "plain line: " << text; }
  // Copies the text, since the view may point into a string that dies when the call returns.
  void FailureLine(std::string_view text) override { kept.emplace_back(text); }
  std::vector<std::string> kept;
};

class RunGuardedTest : public testing::TestWithParam<GuardCase> {};

TEST_P(RunGuardedTest, TurnsAnExceptionIntoAFailureLine) {
  FailureLines lines;
  const NdsStatus status = RunGuarded(lines, GetParam().step);
  EXPECT_EQ(lines.kept, GetParam().failureLines);
  EXPECT_EQ(status, GetParam().status);
}

// A returned -601 passes through without a line, while each throw gives -1. bad_alloc also derives
// from std::exception, so its own text shows that its handler comes first. The thrown 42 has no
// what(), so its line stays bare.
INSTANTIATE_TEST_SUITE_P(
    Steps, RunGuardedTest,
    testing::Values(
        GuardCase{"Returns", [] { return NdsStatus{-601}; }, -601, {}},
        GuardCase{"OutOfMemory",
                  []() -> NdsStatus { throw std::bad_alloc(); },
                  -1,
                  {"Out of memory: the run stops here"}},
        GuardCase{"OtherException",
                  []() -> NdsStatus { throw std::runtime_error("bad state %s"); },
                  -1,
                  {"Unexpected failure: bad state %s"}},
        GuardCase{"NotAnException", []() -> NdsStatus { throw 42; }, -1, {"Unexpected failure"}}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

}  // namespace
