// The tool frame shared by scharch and schrest: banner, run log and data file,
// the directory connection and context, the program's stages, and the
// shutdown; the frame's lines go through common/frame_lines.h.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "common/exit_status.h"
#include "common/nwclient.h"
#include "common/run_context.h"
#include "common/run_log.h"

// Formats time as local "%m/%d/%y %H:%M:%S" into area (50 bytes) and returns area.
char* FormatTimeStamp(std::time_t time, char* area);

inline constexpr std::size_t kTimeStampAreaSize = 50;

enum class DataFileMode { kRead, kWrite };

// What tells one program's frame from the other's.
struct ToolSpec {
  std::string_view name;          // the program's name in its usage text, e.g. "scharch"
  std::string_view about;         // what the program does, for its usage text
  std::string_view title;         // first banner line
  DataFileMode mode;              // how SCHEMA.DAT is opened
  RunLogWrites logWrites;         // how the run log is written
  std::string_view openLineText;  // open line before " <path>", e.g. "Storing NDS Schema in"
  // The program's stages; runs once the context exists with status 0, with
  // the data file open (scharch's is a new file beside SCHEMA.DAT, which the
  // shutdown puts in SCHEMA.DAT's place only when the run ends with status 0).
  // Returns the run's status, and whether it left classes uncreated.
  StagesResult (*runStages)(const RunContext& run);
  // Runs first in the shutdown, whatever the status; may be null.
  void (*releaseStages)();
};

// Runs a step of the program, turning an exception into a failure line (to
// lines) and a failure status: running out of memory ends the run by its
// shutdown, not by an abort.
NdsStatus RunGuarded(LineSink& lines, const std::function<NdsStatus()>& step);

// Runs one whole program: start-up, stages, shutdown. Returns the process exit
// status (common/exit_status.h). Given any argument, the program touches no
// file or tree: "--help" alone prints the usage text (exit 0), "--version"
// alone the version (exit 0), anything else the usage text on standard error
// (exit 2).
int RunTool(const ToolSpec& tool, int argc, char** argv);
