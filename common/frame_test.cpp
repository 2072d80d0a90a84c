/*
 * Checks the parts of the frame that work without starting a whole program: the time stamp, the
 * line writers and the guard around a step. Each has a table of cases run through one
 * parameterised test. Writers and guard are judged by their captured standard output, compared as
 * a whole, so a pending client notice would fail the LogCallFailure cases.
 */
#include "common/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// Sets TZ for the life of the guard, then puts back what was there.
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const char* zone) {
    const char* saved = std::getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (saved != nullptr) saved_ = saved;
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ by itself; tzset makes the change take effect, here and
    // again on restoring.
    tzset();
  }
  ~TimeZoneGuard() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which differs from set to an empty text: the destructor then
  // removes the variable.
  std::optional<std::string> saved_;
};

struct StampCase {
  // In POSIX form, where the number counts hours west of UTC: "EST5" is five hours behind.
  const char* zone;
  std::time_t time;
  const char* text;
};
// Test names and failure messages show the case by what it expects.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.zone << " " << c.text; }

class FormatTimeStampTest : public testing::TestWithParam<StampCase> {};

TEST_P(FormatTimeStampTest, FormatsLocalTimeInTwoDigitFields) {
  // Needs a name: an unnamed guard would be destroyed at once, before the time is formatted.
  const TimeZoneGuard zone(GetParam().zone);
  char area[kTimeStampAreaSize];
  char* result = FormatTimeStamp(GetParam().time, area);
  EXPECT_EQ(result, area);
  EXPECT_STREQ(area, GetParam().text);
}

// 0 is the start of Unix time and 2147483647 the largest signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(Times, FormatTimeStampTest,
                         testing::Values(StampCase{"UTC0", 0, "01/01/70 00:00:00"},
                                         StampCase{"UTC0", 819513780, "12/21/95 02:43:00"},
                                         StampCase{"UTC0", 1234567890, "02/13/09 23:31:30"},
                                         StampCase{"UTC0", 2147483647, "01/19/38 03:14:07"},
                                         // Local time: five hours behind, the day before.
                                         StampCase{"EST5", 819513780, "12/20/95 21:43:00"}));

// Before the frame opens the run log, both writers go to the console only.
struct LineCase {
  const char* name;
  std::function<void()> write;
  std::string console;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineWriterTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineWriterTest, WritesTheLineWholeWithNamesAsTheyStand) {
  testing::internal::CaptureStdout();
  GetParam().write();
  // LogLine does not flush; fetching the captured text does, and it also ends the capture.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().console);
}

// LogLine adds its line end even to text that has one, hence two in OwnLineEnd. Percent signs must
// come out unchanged, and 5000 characters must not be cut.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineWriterTest,
    testing::Values(
        LineCase{"Plain", [] { LogLine("Tree is <KESTROVA_TREE>"); }, "Tree is <KESTROVA_TREE>\n"},
        LineCase{"OwnLineEnd", [] { LogLine("NWIsDSServer() = <0>\n"); },
                 "NWIsDSServer() = <0>\n\n"},
        LineCase{"Empty", [] { LogLine(""); }, "\n"},
        LineCase{"FormatCharacters", [] { LogLine(" Restored Extended class: <%s%d%n>"); },
                 " Restored Extended class: <%s%d%n>\n"},
        LineCase{"Failure", [] { LogCallFailure("NWDSCreateContext", -328); },
                 "NWDSCreateContext() = <-328>\n"},
        LineCase{"FailurePositive", [] { LogCallFailure("NWDSFreeContext", 34905); },
                 "NWDSFreeContext() = <34905>\n"},
        LineCase{"FailureNameWithFormat", [] { LogCallFailure("%s%n", -601); },
                 "%s%n() = <-601>\n"},
        LineCase{"LongLine", [] { LogLine(std::string(5000, 'x')); },
                 std::string(5000, 'x') + "\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A step that throws: its failure line, and a failure status in place of a
// result, so the run goes on to its shutdown instead of an abort.
struct GuardCase {
  const char* name;
  std::function<NdsStatus()> step;
  NdsStatus status;
  std::string console;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class RunGuardedTest : public testing::TestWithParam<GuardCase> {};

// The -1 in the throwing cases is the guard's own failure status; a status that the step returns
// passes through unchanged and prints nothing.
TEST_P(RunGuardedTest, TurnsAnExceptionIntoAFailureLine) {
  testing::internal::CaptureStdout();
  const NdsStatus status = RunGuarded(GetParam().step);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().console);
  EXPECT_EQ(status, GetParam().status);
}

// The lambdas that only throw spell out their return type; it would otherwise be deduced as void
// and not fit the step's type. Throwing 42 reaches the catch-all, since an int is no
// std::exception.
INSTANTIATE_TEST_SUITE_P(
    Steps, RunGuardedTest,
    testing::Values(
        GuardCase{"Returns", [] { return NdsStatus{-601}; }, -601, ""},
        GuardCase{"OutOfMemory", []() -> NdsStatus { throw std::bad_alloc(); }, -1,
                  "Out of memory: the run stops here\n"},
        GuardCase{"OtherException", []() -> NdsStatus { throw std::runtime_error("bad state %s"); },
                  -1, "Unexpected failure: bad state %s\n"},
        GuardCase{"NotAnException", []() -> NdsStatus { throw 42; }, -1, "Unexpected failure\n"}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

}  // namespace
