// The NDS_TRACE file: one line per client call, "NAME ARGS -> RESULT[ FAULT]",
// written and flushed as the call returns, and at the end of the process
// "exit buffers=B iterations=I contexts=C tables=T".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/nwclient.h"

namespace nds {

// Whether this process writes trace lines: NDS_TRACE is read at the first
// call after start or CloseTrace, and kept until the next CloseTrace.
bool TraceOn();

// The blank-separated key=value pairs of one trace line, in argument order.
// With tracing off it records nothing, so a call pays nothing for its line.
class TraceArgs {
 public:
  TraceArgs() : on_(TraceOn()) {}
  TraceArgs& Num(std::string_view key, std::int64_t value);
  // key=<text>; key=none for a null text.
  TraceArgs& Name(std::string_view key, const char* text);
  // key=#N for a live buffer, key=none for null, key=? for one that is not live.
  TraceArgs& Buf(std::string_view key, const NdsBuffer* buffer);
  TraceArgs& Text(std::string_view key, std::string_view value);
  const std::string& text() const { return text_; }
  bool on() const { return on_; }

 private:
  void Key(std::string_view key);
  bool on_;
  std::string text_;
};

// Writes the call's line when NDS_TRACE names a file; returns result.
std::int64_t TraceCall(std::string_view call, const TraceArgs& args, std::int64_t result,
                       bool fault = false);

// TraceCall for calls that return a status: the value is traced as returned.
NdsStatus TraceStatus(std::string_view call, const TraceArgs& args, std::int32_t status,
                      bool fault = false);

// Closes the trace file; the next call reads NDS_TRACE again and opens the file it names.
void CloseTrace();

std::string FormatExitLine(int buffers, int iterations, int contexts, bool tables);

}  // namespace nds
