// The NDS_TRACE file: one line per client call, "NAME ARGS -> RESULT[ FAULT]",
// written and flushed as the call returns, and at the end of the process
// "exit buffers=B iterations=I contexts=C tables=T". A process that keeps its
// changes in memory (a dry run) says so after the result of the first line it
// writes in that mode, " [changes kept in memory: nothing is written to the
// tree]", and of each schema change, " [in memory]", before any " FAULT".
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
  TraceArgs& Num(std::string_view key, std::int64_t value) {
    if (on_) AddNum(key, value);
    return *this;
  }
  // key=<text>; key=none for a null text.
  TraceArgs& Name(std::string_view key, const char* text) {
    if (on_) AddName(key, text);
    return *this;
  }
  // key=#N for a live buffer, key=none for null, key=? for one that is not live.
  TraceArgs& Buf(std::string_view key, const NdsBuffer* buffer) {
    if (on_) AddBuf(key, buffer);
    return *this;
  }
  TraceArgs& Text(std::string_view key, std::string_view value) {
    if (on_) AddText(key, value);
    return *this;
  }
  // Marks the call as a change of the tree's schema.
  TraceArgs& Change() {
    change_ = true;
    return *this;
  }
  const std::string& text() const { return text_; }
  bool on() const { return on_; }
  bool change() const { return change_; }

 private:
  void Key(std::string_view key);
  void AddNum(std::string_view key, std::int64_t value);
  void AddName(std::string_view key, const char* text);
  void AddBuf(std::string_view key, const NdsBuffer* buffer);
  void AddText(std::string_view key, std::string_view value);
  bool on_;
  bool change_ = false;
  std::string text_;
};

// Writes the call's line "NAME ARGS -> RESULT[ FAULT]" when tracing is on.
// The first call also arranges for the exit line at the end of the process.
void TraceCall(std::string_view call, const TraceArgs& args, std::int64_t result,
               bool fault = false);

// Closes the trace file; the next call reads NDS_TRACE again and opens the file it names.
void CloseTrace();

std::string FormatExitLine(int buffers, int iterations, int contexts, bool tables);

}  // namespace nds
