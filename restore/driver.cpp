// The restore program's driver: the rights check, then the stages in their
// fixed order, each only while the run's status is 0.
#include "restore/driver.h"

#include "common/connection.h"
#include "common/frame.h"
#include "common/status_gate.h"
#include "restore/attributes.h"
#include "restore/classes.h"
#include "restore/optional.h"
#include "restore/placement.h"
#include "restore/rights.h"

NdsStatus RunRestoreStages(RestoreRun& run) {
  return RunWhileOk(
      0,
      {
          [&] { return CheckRights(run.context); },
          [&] { return CheckOptionalPlacement(run); },
          [&] { return RestoreAttributes(run); },
          [&] { return RestoreClasses(run); },
          [&] { return run.deferredClasses.empty() ? NdsStatus{0} : RestoreDeferredClasses(run); },
          [&] { return run.baseClasses.empty() ? NdsStatus{0} : RestoreOptionalAttributes(run); },
      });
}

NdsStatus RunRestore(NdsContext context) {
  RestoreRun run(context, DataFile(), WorkstationCodePage());
  return RunRestoreStages(run);
}
