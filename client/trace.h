// The NDS_TRACE file: one line per client call, "NAME ARGS -> RESULT[ FAULT]",
// written and flushed as the call returns, and at the end of the process
// "exit buffers=B iterations=I contexts=C tables=T".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/nwclient.h"

namespace nds {

// The blank-separated key=value pairs of one trace line, in argument order.
class TraceArgs {
 public:
  TraceArgs& Num(std::string_view key, std::int64_t value);
  // key=<text>; key=none for a null text.
  TraceArgs& Name(std::string_view key, const char* text);
  // key=#N for a live buffer, key=none for null, key=? for one that is not live.
  TraceArgs& Buf(std::string_view key, const NdsBuffer* buffer);
  TraceArgs& Text(std::string_view key, std::string_view value);
  const std::string& text() const { return text_; }

 private:
  void Key(std::string_view key);
  std::string text_;
};

// Writes the call's line when NDS_TRACE names a file; returns result.
std::int64_t TraceCall(std::string_view call, const TraceArgs& args, std::int64_t result,
                       bool fault = false);

// TraceCall for calls that return a status: the value is traced as returned.
NdsStatus TraceStatus(std::string_view call, const TraceArgs& args, std::int32_t status,
                      bool fault = false);

// Closes the trace file; the next line opens the file NDS_TRACE names then.
void CloseTrace();

std::string FormatExitLine(int buffers, int iterations, int contexts, bool tables);

}  // namespace nds
