// The frame's line writer: each line to the console, then to the run log.
#pragma once

#include <string_view>

#include "common/run_context.h"
#include "common/run_log.h"

class FrameLines : public LineSink {
 public:
  explicit FrameLines(RunLog* log) : log_(log) {}

  // The console first (not flushed line by line: stdout is line buffered on a
  // terminal and flushed at exit), then the run log while it is open. A
  // console that cannot take the line (a closed pipe) does not stop the run.
  void Line(std::string_view text) override;

  // A failure line reaches the run log at once, with every line before it.
  void FailureLine(std::string_view text) override;

 private:
  RunLog* log_;
};
