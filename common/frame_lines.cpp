/*
 * Writes text by its length, never as a format, to stdout before the log.
 */
#include "common/frame_lines.h"

#include <cstdio>

void FrameLines::Line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  log_->Append(text);
}

void FrameLines::FailureLine(std::string_view text) {
  Line(text);
  log_->Flush();
}
