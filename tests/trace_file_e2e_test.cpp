// The NDS_TRACE file must be a regular file, or absent: anything else is
// refused at once, with one line on standard error, and the run goes on
// without a trace (a FIFO without a reader would hold the open forever).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/harness.h"

namespace e2e {
namespace {

TEST(TraceFileE2e, WhatIsNotARegularFileIsRefusedAndTheRunGoesOn) {
  Workspace ws;
  ws.CreateTree("office.tree");
  ASSERT_EQ(mkfifo(ws.Path("trace.fifo").c_str(), 0644), 0);
  const RunResult traced = ws.Run("scharch", "office.tree");
  ws.TakeTrace();
  const std::string console = ws.Normalize(traced.console);

  struct Case {
    std::string trace;
    std::string error;
  };
  const Case cases[] = {
      {ws.Path("trace.fifo"),
       "NDS_TRACE: $DIR/trace.fifo: not a regular file; no trace is written\n"},
      {"/dev/null", "NDS_TRACE: /dev/null: not a regular file; no trace is written\n"},
      {ws.Path("no-folder/trace.txt"),
       "NDS_TRACE: $DIR/no-folder/trace.txt: cannot open (No such file or directory); no trace "
       "is written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    RunOptions options;
    options.env = {"NDS_TRACE=" + c.trace};
    const RunResult run = ws.Run("scharch", "office.tree", options);
    ExpectCleanExit(run);
    EXPECT_EQ(ws.Normalize(run.console), console);
    EXPECT_EQ(ws.Normalize(run.errors), c.error);
  }
}

}  // namespace
}  // namespace e2e
