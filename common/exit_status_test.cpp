/*
 * Checks how a run's end becomes an exit status, one table row per case. Each row fills a RunEnd,
 * leaving unnamed fields at their defaults, and the single test body compares ExitStatusOf's
 * result with the row's number. Rows with several troubles at once fix which one wins.
 */
#include "common/exit_status.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EndCase {
  const char* name;
  RunEnd end;
  // A literal number rather than a constant from the header, so renumbering a status fails here.
  int exitStatus;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ExitStatusTest : public testing::TestWithParam<EndCase> {};

TEST_P(ExitStatusTest, TurnsTheRunsEndIntoItsExitStatus) {
  EXPECT_EQ(ExitStatusOf(GetParam().end), GetParam().exitStatus);
}

// Negative and positive statuses alike give 1, since only 0 counts as success. With -601 and a log
// that is not whole, 255 comes out, as the log is tested first.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExitStatusTest,
    testing::Values(
        EndCase{"Done", RunEnd{}, 0}, EndCase{"FailedStep", RunEnd{.stages = {.status = -601}}, 1},
        EndCase{"FrameFailure", RunEnd{.stages = {.status = -1}}, 1},
        EndCase{"PositiveStatus", RunEnd{.stages = {.status = 1001}}, 1},
        EndCase{"ShutdownStepFailed", RunEnd{.stages = {}, .shutdownFailed = true}, 1},
        EndCase{"ClassesUncreated", RunEnd{.stages = {.classesLeftUncreated = true}}, 3},
        // A failed step says more than the classes it left: the run stopped.
        EndCase{"FailedWithClassesUncreated",
                RunEnd{.stages = {.status = -601, .classesLeftUncreated = true}}, 1},
        EndCase{"ShutdownFailedWithClassesUncreated",
                RunEnd{.stages = {.classesLeftUncreated = true}, .shutdownFailed = true}, 1},
        EndCase{"RunLogNotWhole", RunEnd{.stages = {}, .runLogWhole = false}, 255},
        EndCase{"RunLogNotWholeWinsOverAFailure",
                RunEnd{.stages = {.status = -601}, .shutdownFailed = true, .runLogWhole = false},
                255},
        EndCase{"RunLogNotWholeWinsOverClassesUncreated",
                RunEnd{.stages = {.classesLeftUncreated = true}, .runLogWhole = false}, 255}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
