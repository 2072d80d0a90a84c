// The restore program's driver: the rights check, then the restore stages in
// their fixed order.
#pragma once

#include "common/exit_status.h"
#include "common/nwclient.h"
#include "restore/run.h"

// Rights check, replica check, the read ahead, RestoreAttributes,
// RestoreClasses, RestoreDeferredClasses when
// classes were deferred, RestoreOptionalAttributes when base classes were read,
// each while the status is 0. Returns the run's status. A preview
// (run.planWithoutWriteRight) goes on past a missing Write right, which its
// events hear of, and returns the status of the stages after it.
NdsStatus RunRestoreStages(RestoreRun& run);

// One run over the frame's SCHEMA.DAT, with names compared by the letter case
// of the workstation's code page; its class lists are released before it
// returns. After the read-ahead, the stages that change the tree run first
// in a dry run (restore/dry_run.h): when it stops at a failure, nothing is
// changed. After the last change, the replicas the workstation names must
// hold what the run changed. Returns the run's status, and whether classes
// were left uncreated.
StagesResult RunRestore(const RunContext& frame);
