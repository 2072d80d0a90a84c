// Shared pieces of the schrest end-to-end tests: a small base tree, the
// frame's lines around a run's stage lines, and readings of the client trace.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness.h"

namespace e2e::restore {

inline constexpr char kTree[] = "tree.db";
inline constexpr char kServer[] = "SRV-EAST";
inline constexpr char kTreeName[] = "EAST-TREE";

// A base schema just large enough for the restores of these tests.
inline constexpr char kBaseTreeText[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Description,4,3,1,1024,0,\n"
    "Surname,4,3,1,64,0,\n"
    "Telephone,4,3,1,32,0,\n"
    "[Classes]\n"
    "Top,4,0,\n"
    "\n\n\n\n\n"
    "Organization,4,0,\n"
    "Top\n"
    "Top\n"
    "CN\n"
    "CN\n"
    "Description\n"
    "Person,4,0,\n"
    "Top\n"
    "Organization\n"
    "CN\n"
    "CN,Surname\n"
    "Description\n"
    "[EOF]\n";

// The line after a failure that the restore's dry run met before its first change.
inline constexpr char kNothingRestored[] =
    "Nothing was restored: the restore, tried first without changing the tree, stops there.\n";

// The base tree text with further class blocks before its "[EOF]" line.
inline std::string BaseTreeWith(std::string_view classBlocks) {
  std::string text(kBaseTreeText);
  text.insert(text.rfind("[EOF]"), classBlocks);
  return text;
}

// Makes the tree store kTree from archive text, with known server and tree names.
inline void MakeTree(Workspace& ws, const std::string& treeText) {
  ws.CreateTreeFromText(kTree, treeText);
  ws.Ndstree({"set", kTree, "server", kServer});
  ws.Ndstree({"set", kTree, "tree", kTreeName});
}

// The run log of one schrest run (normalized) around the lines of its stages.
inline std::string ExpectedRunLog(const std::string& stageLines) {
  return std::string("- Run at TIME ------------------------------------------\n") +
         "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n" + "NDS server is <" + kServer + ">\n" +
         "Tree is <" + kTreeName + ">\n" + stageLines + "<$DIR/SCHEMA.DAT> closed\n";
}

// The console of one schrest run (normalized) around the lines of its stages.
inline std::string ExpectedConsole(const std::string& stageLines) {
  return std::string("Kestrova NDS Schema Restore\n") +
         "Copyright (c) 2026 Kestrova. All rights reserved.\n\n" +
         "Logging output to <$DIR/SCHREST.LOG>\n\n" +
         "- Run at TIME ------------------------------------------\n" +
         "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n" + "NDS server is <" + kServer + ">\n" +
         "Tree is <" + kTreeName + ">\n" + stageLines + "\n<$DIR/SCHEMA.DAT> closed\n" +
         "<$DIR/SCHREST.LOG> closed\n";
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The trace lines of the calls named, in order.
inline std::vector<std::string> CallLines(const std::string& trace,
                                          const std::vector<std::string_view>& calls) {
  std::vector<std::string> picked;
  for (const std::string& line : Lines(trace)) {
    for (std::string_view call : calls) {
      if (line.starts_with(std::string(call) + " ")) picked.push_back(line);
    }
  }
  return picked;
}

// The value of key=<...> in a trace line, or "" when the line has none.
inline std::string BracketArg(const std::string& line, std::string_view key) {
  const std::string open = std::string(key) + "=<";
  const std::size_t start = line.find(open);
  if (start == std::string::npos) return "";
  const std::size_t from = start + open.size();
  return line.substr(from, line.find("> ", from) - from);
}

// The class names put into look-up buffers, in call order.
inline std::vector<std::string> LookedUpClasses(const std::string& trace) {
  std::vector<std::string> names;
  for (const std::string& line : CallLines(trace, {"NWDSPutClassName"})) {
    names.push_back(BracketArg(line, "name"));
  }
  return names;
}

// The most buffers the run held at one time.
inline int MaxBuffersHeld(const std::string& trace) {
  int live = 0;
  int most = 0;
  for (const std::string& line : Lines(trace)) {
    if (!line.ends_with(" -> 0")) continue;
    if (line.starts_with("NWDSAllocBuf ")) most = std::max(most, ++live);
    if (line.starts_with("NWDSReleaseBuf ")) --live;
  }
  return most;
}

// Runs schrest against kTree and checks what every run must leave: the exit
// status (0: the run did all it set out to do), no sanitizer report, every
// client resource released.
inline RunResult RunRestoreClean(Workspace& ws, std::string* trace, int exitStatus = 0) {
  RunResult run = ws.Run("schrest", kTree);
  *trace = ws.TakeTrace();
  EXPECT_EQ(run.exitStatus, exitStatus);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(UnreleasedInTrace(*trace), std::vector<std::string>{});
  return run;
}

}  // namespace e2e::restore
