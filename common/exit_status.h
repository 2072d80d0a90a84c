// The exit statuses of scharch and schrest, and how a run's end turns into one.
#pragma once

#include <string_view>

#include "common/nwclient.h"

// The run did all it set out to do.
inline constexpr int kExitDone = 0;
// The run stopped at a failed step; its failure line says why.
inline constexpr int kExitFailed = 1;
// Bad arguments: nothing was done.
inline constexpr int kExitBadArguments = 2;
// schrest: every step succeeded, but classes were left uncreated.
inline constexpr int kExitClassesUncreated = 3;
// The run log could not be written whole or closed; wins over the others.
inline constexpr int kExitRunLogFailed = 255;

// How a program's stages ended: the run's status, and whether a run whose
// every step succeeded still left classes uncreated (their prerequisites
// never came).
struct StagesResult {
  NdsStatus status = 0;
  bool classesLeftUncreated = false;
};

// How a whole run ended, as the shutdown knows it.
struct RunEnd {
  StagesResult stages;
  bool shutdownFailed = false;  // a shutdown step failed (its line says which)
  bool runLogWhole = true;      // every line reached the run log and it closed
};

// The process exit status of a run that reached its shutdown.
int ExitStatusOf(const RunEnd& end);

// The exit status section of the programs' help texts.
inline constexpr std::string_view kExitStatusHelp =
    "Exit status:\n"
    "  0    the run did all it set out to do\n"
    "  1    the run stopped at a failed step; its failure line, on the console and\n"
    "       in the run log, says why (no connection, a failed bind, no Write right,\n"
    "       a replica's refusal, a malformed archive, a refused change, a partial\n"
    "       view of the schema, a file or folder that cannot be written)\n"
    "  2    bad arguments: nothing was done\n"
    "  3    schrest only: every step succeeded, but classes were left uncreated\n"
    "       (their prerequisites never came)\n"
    "  255  the run log could not be written whole or closed (wins over the others)\n";
