// The restore program's driver: the rights check, then the stages in their
// fixed order, each only while the run's status is 0.
#include "restore/driver.h"

#include "common/connection.h"
#include "common/frame.h"
#include "common/status_gate.h"
#include "restore/attributes.h"
#include "restore/classes.h"
#include "restore/optional.h"
#include "restore/read_ahead.h"
#include "restore/rights.h"

NdsStatus RunRestoreStages(RestoreRun& run) {
  return RunWhileOk(
      0,
      {
          [&] {
            const NdsStatus status = CheckRights(run.context);
            run.mayChange = status == 0;
            return status;
          },
          [&] { return ReadAhead(run); },
          [&] { return RestoreAttributes(run); },
          [&] { return RestoreClasses(run); },
          [&] { return run.deferredClasses.empty() ? NdsStatus{0} : RestoreDeferredClasses(run); },
          [&] { return run.baseClasses.empty() ? NdsStatus{0} : RestoreOptionalAttributes(run); },
      });
}

// After the last change, whatever the stages gave: the replicas the
// workstation names must hold what the run changed.
NdsStatus WaitForReplicas(NdsContext context) {
  const NdsStatus status = NdsWaitForReplicas(context);
  if (status != 0) {
    LogCallFailure("NdsWaitForReplicas", status);
  } else {
    LogNotices();
  }
  return status;
}

NdsStatus RunRestore(NdsContext context) {
  RestoreRun run(context, DataFile(), WorkstationCodePage());
  const NdsStatus status = RunRestoreStages(run);
  if (!run.mayChange) return status;
  const NdsStatus replicas = WaitForReplicas(context);
  return status != 0 ? status : replicas;
}
