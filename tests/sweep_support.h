// Pieces of the fault sweep: the client trace read call by call, the choice of
// which occurrences of a call to fail, the leftovers that a planned fault
// itself leaves live, and tree stores handled in process.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/store.h"
#include "tests/harness.h"

namespace e2e::sweep {

// One call line of a trace: "NAME ARGS -> RESULT[ FAULT]".
struct TraceCall {
  std::string name;
  std::string args;  // everything between the name and the arrow
  long result = 0;
  bool fault = false;
};

// The call lines of a trace, in order; the exit line is left out.
inline std::vector<TraceCall> ParseTrace(const std::string& trace) {
  std::vector<TraceCall> calls;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const std::size_t arrow = line.rfind(" -> ");
    if (line.starts_with("exit ") || arrow == std::string::npos) continue;
    TraceCall call;
    const std::size_t blank = line.find(' ');
    call.name = line.substr(0, blank);
    if (blank < arrow) call.args = line.substr(blank + 1, arrow - blank - 1);
    std::string tail = line.substr(arrow + 4);
    call.fault = tail.ends_with(" FAULT");
    call.result = std::strtol(tail.c_str(), nullptr, 10);
    calls.push_back(std::move(call));
  }
  return calls;
}

// The value of key=VALUE among a call's arguments before any quoted name, or "".
inline std::string Arg(const TraceCall& call, std::string_view key) {
  std::istringstream tokens(call.args.substr(0, call.args.find('<')));
  const std::string head = std::string(key) + "=";
  for (std::string token; tokens >> token;) {
    if (token.starts_with(head)) return token.substr(head.size());
  }
  return "";
}

// How often each call name occurs.
inline std::map<std::string, std::uint32_t> CountCalls(const std::vector<TraceCall>& calls) {
  std::map<std::string, std::uint32_t> counts;
  for (const TraceCall& call : calls) ++counts[call.name];
  return counts;
}

// Calls of up to this many occurrences are failed at every occurrence.
inline constexpr std::uint32_t kSweepWhole = 12;
// Otherwise about this many evenly spaced occurrences, besides the first
// three, the last, and the first of every distinct neighbourhood.
inline constexpr std::uint32_t kSpacedSamples = 6;

// Where a call stands: the two calls before it, the one after, and its verb.
// Occurrences that share it take the same branch of the programs.
inline std::string Neighbourhood(const std::vector<TraceCall>& calls, std::size_t at) {
  const auto name = [&](std::ptrdiff_t i) {
    return i < 0 || i >= static_cast<std::ptrdiff_t>(calls.size()) ? std::string("-")
                                                                   : calls[i].name;
  };
  const auto i = static_cast<std::ptrdiff_t>(at);
  return name(i - 2) + " " + name(i - 1) + " [" + Arg(calls[at], "verb") + "] " + name(i + 1);
}

// The occurrences (from 1) of `name` to fail, ascending: all of them for a
// rare call; for a frequent one the first three, the last, a spaced sample,
// and the first occurrence of every neighbourhood, so every branch is met.
inline std::vector<std::uint32_t> SampledOccurrences(const std::vector<TraceCall>& calls,
                                                     const std::string& name) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == name) positions.push_back(i);
  }
  const auto count = static_cast<std::uint32_t>(positions.size());
  std::set<std::uint32_t> picked;
  if (count <= kSweepWhole) {
    for (std::uint32_t n = 1; n <= count; ++n) picked.insert(n);
  } else {
    picked = {1, 2, 3, count};
    const std::uint32_t step = count / kSpacedSamples;
    for (std::uint32_t n = step; n <= count; n += step) picked.insert(n);
    std::set<std::string> seen;
    for (std::uint32_t n = 1; n <= count; ++n) {
      if (seen.insert(Neighbourhood(calls, positions[n - 1])).second) picked.insert(n);
    }
  }
  return {picked.begin(), picked.end()};
}

// UnreleasedInTrace, less what the planned faults themselves left live: a
// release or a context free that was made to fail did nothing, so its buffer,
// or its context with that context's iterations, stays live through no fault
// of the program. The exit line is excused when it counts exactly those.
inline std::vector<std::string> UnexcusedLeftovers(const std::string& trace,
                                                   const std::vector<TraceCall>& calls) {
  std::set<std::string> excused;
  std::set<std::string> excusedContexts;
  for (const TraceCall& call : calls) {
    if (!call.fault) continue;
    if (call.name == "NWDSReleaseBuf")
      excused.insert("run 1: buffer " + Arg(call, "buf") + " not released");
    if (call.name == "NWDSFreeContext") {
      excused.insert("run 1: context " + Arg(call, "ctx") + " not freed");
      excusedContexts.insert(Arg(call, "ctx"));
    }
  }
  int buffers = 0;
  int iterations = 0;
  int contexts = 0;
  std::vector<std::string> left;
  std::string exitLine;
  for (const std::string& entry : UnreleasedInTrace(trace)) {
    bool isExcused = excused.contains(entry);
    if (entry.starts_with("run 1: iteration ")) {
      const std::string context = entry.substr(entry.find(" of context ") + 12);
      isExcused = excusedContexts.contains(context.substr(0, context.find(' ')));
    }
    if (entry.starts_with("run 1: exit ")) {
      exitLine = entry;
    } else if (isExcused) {
      buffers += entry.starts_with("run 1: buffer ");
      iterations += entry.starts_with("run 1: iteration ");
      contexts += entry.starts_with("run 1: context ");
    } else {
      left.push_back(entry);
    }
  }
  const std::string expectedExit = "run 1: exit buffers=" + std::to_string(buffers) +
                                   " iterations=" + std::to_string(iterations) +
                                   " contexts=" + std::to_string(contexts) + " tables=0";
  if (!exitLine.empty() && (exitLine != expectedExit || !left.empty())) {
    left.insert(left.begin(), exitLine);
  }
  return left;
}

// A tree's schema as the store holds it.
struct TreeDefinitions {
  std::vector<nds::AttrDef> attrs;
  std::vector<nds::ClassDef> classes;
};

// Reads the schema of the store at path; "" on success, else why not.
inline std::string LoadSchema(const std::string& path, TreeDefinitions* schema) {
  std::string error;
  std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Open(path, &error);
  if (store == nullptr) return error;
  if (!store->LoadSchema(&schema->attrs, &schema->classes)) return store->error();
  return "";
}

// Adds one rule to the fault plan of the store at path; "" on success.
inline std::string PlantFault(const std::string& path, const std::string& call,
                              std::uint32_t occurrence, bool onward, std::int32_t status) {
  std::string error;
  std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Open(path, &error);
  if (store == nullptr) return error;
  nds::FaultRule rule;
  rule.call = call;
  rule.occurrence = occurrence;
  rule.onward = onward;
  rule.status = status;
  return store->AddFault(rule) ? "" : store->error();
}

// Replaces the store at `to` (with its side files) by a copy of `from`.
inline std::string CopyStore(const std::string& from, const std::string& to) {
  std::error_code error;
  for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(to + side, error);
  std::filesystem::copy_file(from, to, error);
  return error ? from + ": " + error.message() : "";
}

inline std::vector<std::string> SplitLines(const std::string& text, std::string_view end = "\n") {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size()) {
    lines.push_back(text.substr(from, at - from));
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace e2e::sweep
