#include "client/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/control.h"
#include "client/session.h"
#include "host/files.h"

namespace nds {

namespace {

struct TraceFile {
  std::string path;  // what NDS_TRACE named when the state was decided
  host::AppendFile file;
  bool refused = false;  // the path could not be opened as a trace file
};

// Never destroyed: the exit line is written by an exit handler, after static
// objects may already be gone.
TraceFile& OpenTrace() {
  static TraceFile* trace = new TraceFile;
  return *trace;
}

// Opens path for appending: a regular file, or made when absent. Anything
// else (a FIFO would hold the open, a device would swallow the lines) is
// refused with one line on standard error, and then no trace is written.
bool OpenTraceFile(const std::string& path, host::AppendFile* file) {
  const int error = file->Open(path);
  if (error == 0) return true;
  if (error == EISDIR || error == EINVAL) {
    std::fprintf(stderr, "NDS_TRACE: %s: not a regular file; no trace is written\n", path.c_str());
  } else {
    std::fprintf(stderr, "NDS_TRACE: %s: cannot open (%s); no trace is written\n", path.c_str(),
                 std::strerror(error));
  }
  return false;
}

// The trace file, opened for appending at its first line; null when tracing
// is off or the file cannot be opened.
host::AppendFile* TraceTarget() {
  if (!TraceOn()) return nullptr;
  TraceFile& trace = OpenTrace();
  if (!trace.file.is_open() && !trace.refused) {
    trace.refused = !OpenTraceFile(trace.path, &trace.file);
  }
  return trace.file.is_open() ? &trace.file : nullptr;
}

void WriteLine(const std::string& line) {
  host::AppendFile* file = TraceTarget();
  if (file != nullptr) file->Append(line);
}

void WriteExitLine() {
  const control::LiveResources live = control::Live();
  WriteLine(FormatExitLine(live.buffers, live.iterations, live.contexts, live.tables));
}

}  // namespace

namespace {

enum class State : unsigned char { kUndecided, kOff, kOn };
State state = State::kUndecided;  // kUndecided until NDS_TRACE is read
bool exitLineDue = true;          // the exit line is registered at the first call
bool memoryModeSaid = false;      // a line has said that changes are kept in memory

// What follows the result of a line in a process that keeps its changes in
// memory: the mode on the first line, and on each change.
std::string_view MemoryMark(const TraceArgs& args) {
  if (!ChangesKeptInMemory()) return {};
  if (!memoryModeSaid) {
    memoryModeSaid = true;
    return " [changes kept in memory: nothing is written to the tree]";
  }
  return args.change() ? " [in memory]" : "";
}

}  // namespace

bool TraceOn() {
  if (state == State::kUndecided) {
    const char* path = std::getenv("NDS_TRACE");
    const bool on = path != nullptr && *path != '\0';
    state = on ? State::kOn : State::kOff;
    if (on) OpenTrace().path = path;
  }
  return state == State::kOn;
}

void TraceCall(std::string_view call, const TraceArgs& args, std::int64_t result, bool fault) {
  if (exitLineDue) {
    exitLineDue = false;
    std::atexit(WriteExitLine);
  }
  if (!args.on()) return;
  std::string line(call);
  if (!args.text().empty()) {
    line += ' ';
    line += args.text();
  }
  line += " -> ";
  line += std::to_string(result);
  line += MemoryMark(args);
  if (fault) line += " FAULT";
  line += '\n';
  WriteLine(line);
}

void TraceArgs::Key(std::string_view key) {
  if (!text_.empty()) text_ += ' ';
  text_ += key;
  text_ += '=';
}

void TraceArgs::AddNum(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
}

void TraceArgs::AddName(std::string_view key, const char* text) {
  Key(key);
  if (text == nullptr) {
    text_ += "none";
  } else {
    text_ += '<';
    text_ += text;
    text_ += '>';
  }
}

void TraceArgs::AddBuf(std::string_view key, const NdsBuffer* buffer) {
  Key(key);
  const NdsBuffer* live = buffer == nullptr ? nullptr : LiveBuffer(buffer);
  if (buffer == nullptr) {
    text_ += "none";
  } else if (live == nullptr) {
    text_ += '?';
  } else {
    text_ += '#';
    text_ += std::to_string(live->number);
  }
}

void TraceArgs::AddText(std::string_view key, std::string_view value) {
  Key(key);
  text_ += value;
}

void CloseTrace() {
  TraceFile& trace = OpenTrace();
  trace.file.Close();
  trace.refused = false;
  trace.path.clear();
  state = State::kUndecided;
  memoryModeSaid = false;
}

std::string FormatExitLine(int buffers, int iterations, int contexts, bool tables) {
  return "exit buffers=" + std::to_string(buffers) + " iterations=" + std::to_string(iterations) +
         " contexts=" + std::to_string(contexts) + " tables=" + (tables ? "1" : "0") + "\n";
}

}  // namespace nds
