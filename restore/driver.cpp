// The restore program's driver: the rights check, then the stages in their
// fixed order, each only while the run's status is 0.
#include "restore/driver.h"

#include "common/status_gate.h"
#include "restore/attributes.h"
#include "restore/classes.h"
#include "restore/dry_run.h"
#include "restore/optional.h"
#include "restore/read_ahead.h"
#include "restore/rights.h"

namespace {

// The rights check; a preview goes on past a missing Write right.
NdsStatus RightsStage(RestoreRun& run) {
  const NdsStatus status = CheckRights(run);
  run.mayChange = status == 0;
  if (status == kNoWriteRight && run.planWithoutWriteRight) {
    run.events->WriteRightMissing();
    return 0;
  }
  return status;
}

// Before the first change: a replica the wait could never see catch up
// stops the run while nothing is changed yet.
NdsStatus CheckReplicas(const RunContext& run) {
  const NdsStatus status = run.Reported("NdsCheckReplicas", NdsCheckReplicas(run.context));
  if (status == 0) run.Notices();  // replicas that cannot be reached now
  return status;
}

// What comes before any change: the rights, the replicas, the read-ahead.
NdsStatus RunChecks(RestoreRun& run) {
  return RunWhileOk(0, {
                           [&] { return RightsStage(run); },
                           [&] {
                             const NdsStatus status = CheckReplicas(run);
                             run.mayChange = run.mayChange && status == 0;
                             return status;
                           },
                           [&] { return ReadAhead(run); },
                       });
}

// The stages that change the tree.
NdsStatus RunChangeStages(RestoreRun& run) {
  return RunWhileOk(
      0,
      {
          [&] { return RestoreAttributes(run); },
          [&] { return RestoreClasses(run); },
          [&] { return run.deferredClasses.empty() ? NdsStatus{0} : RestoreDeferredClasses(run); },
          [&] { return run.baseClasses.empty() ? NdsStatus{0} : RestoreOptionalAttributes(run); },
      });
}

}  // namespace

NdsStatus RunRestoreStages(RestoreRun& run) {
  return RunWhileOk(0, {
                           [&] { return RunChecks(run); },
                           [&] { return RunChangeStages(run); },
                       });
}

// After the last change, whatever the stages gave: the replicas the
// workstation names must hold what the run changed.
NdsStatus WaitForReplicas(const RunContext& run) {
  const NdsStatus status = NdsWaitForReplicas(run.context);
  if (status != 0) {
    run.CallFailure("NdsWaitForReplicas", status);
  } else {
    run.Notices();
  }
  return status;
}

namespace {

// After the stages' last change: the tree as it now is must load whole when
// its server starts again; a run that leaves one that would not is never a
// quiet success.
NdsStatus CheckLoadOrder(const RunContext& run) {
  return run.Reported("NdsCheckLoadOrder", NdsCheckLoadOrder(run.context));
}

// The checks, the stages that change the tree in a dry run, then for real;
// then, when the run may have changed the tree, the load check after a run
// that did all it set out to do, and the wait for the replicas.
NdsStatus RunRestoreAndWait(RestoreRun& run) {
  NdsStatus status = RunWhileOk(0, {
                                       [&] { return RunChecks(run); },
                                       [&] {
                                         const NdsStatus tried =
                                             RunInDryRunFirst(run, RunChangeStages);
                                         // A run that its dry run stopped changed nothing.
                                         if (tried != 0) run.mayChange = false;
                                         return tried;
                                       },
                                       [&] { return RunChangeStages(run); },
                                   });
  if (!run.mayChange) return status;
  if (status == 0) status = CheckLoadOrder(run);
  const NdsStatus replicas = WaitForReplicas(run);
  return status != 0 ? status : replicas;
}

}  // namespace

StagesResult RunRestore(const RunContext& frame) {
  RestoreRun run(frame);
  const NdsStatus status = RunRestoreAndWait(run);
  return {.status = status, .classesLeftUncreated = ClassesLeftUncreated(run)};
}
