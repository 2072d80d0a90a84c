/*
 * Checks a run's end in a fixed order, so the first condition met decides.
 */
#include "common/exit_status.h"

int ExitStatusOf(const RunEnd& end) {
  if (!end.runLogWhole) return kExitRunLogFailed;
  if (end.stages.status != 0 || end.shutdownFailed) return kExitFailed;
  if (end.stages.classesLeftUncreated) return kExitClassesUncreated;
  return kExitDone;
}
