#include "client/trace.h"

#include <cstdio>
#include <cstdlib>

#include "client/control.h"
#include "client/session.h"

namespace nds {

namespace {

struct TraceFile {
  std::string path;
  std::FILE* file = nullptr;
};

// Never destroyed: the exit line is written by an exit handler, after static
// objects may already be gone.
TraceFile& OpenTrace() {
  static TraceFile* trace = new TraceFile;
  return *trace;
}

bool madeCall = false;

// The file NDS_TRACE names now, opened for appending; null when unset or unopenable.
std::FILE* TraceTarget() {
  const char* path = std::getenv("NDS_TRACE");
  TraceFile& trace = OpenTrace();
  if (path == nullptr || *path == '\0') return nullptr;
  if (trace.file == nullptr || trace.path != path) {
    if (trace.file != nullptr) std::fclose(trace.file);
    trace.path = path;
    trace.file = std::fopen(path, "a");
  }
  return trace.file;
}

void WriteLine(const std::string& line) {
  std::FILE* file = TraceTarget();
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fflush(file);
}

void WriteExitLine() {
  const control::LiveResources live = control::Live();
  WriteLine(FormatExitLine(live.buffers, live.iterations, live.contexts, live.tables));
}

}  // namespace

void TraceArgs::Key(std::string_view key) {
  if (!text_.empty()) text_ += ' ';
  text_ += key;
  text_ += '=';
}

TraceArgs& TraceArgs::Num(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

TraceArgs& TraceArgs::Name(std::string_view key, const char* text) {
  Key(key);
  if (text == nullptr) {
    text_ += "none";
  } else {
    text_ += '<';
    text_ += text;
    text_ += '>';
  }
  return *this;
}

TraceArgs& TraceArgs::Buf(std::string_view key, const NdsBuffer* buffer) {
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
  return *this;
}

TraceArgs& TraceArgs::Text(std::string_view key, std::string_view value) {
  Key(key);
  text_ += value;
  return *this;
}

std::int64_t TraceCall(std::string_view call, const TraceArgs& args, std::int64_t result,
                       bool fault) {
  if (!madeCall) {
    madeCall = true;
    std::atexit(WriteExitLine);
  }
  std::string line(call);
  if (!args.text().empty()) {
    line += ' ';
    line += args.text();
  }
  line += " -> ";
  line += std::to_string(result);
  if (fault) line += " FAULT";
  line += '\n';
  WriteLine(line);
  return result;
}

NdsStatus TraceStatus(std::string_view call, const TraceArgs& args, std::int32_t status,
                      bool fault) {
  const auto returned = static_cast<NdsStatus>(status);
  TraceCall(call, args, returned, fault);
  return returned;
}

void CloseTrace() {
  TraceFile& trace = OpenTrace();
  if (trace.file != nullptr) std::fclose(trace.file);
  trace.file = nullptr;
  trace.path.clear();
}

std::string FormatExitLine(int buffers, int iterations, int contexts, bool tables) {
  return "exit buffers=" + std::to_string(buffers) + " iterations=" + std::to_string(iterations) +
         " contexts=" + std::to_string(contexts) + " tables=" + (tables ? "1" : "0") + "\n";
}

}  // namespace nds
