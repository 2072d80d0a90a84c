// Plan first, then change: before its first change the restore runs the
// stages that change the tree over the client's dry run (NdsBeginDryRun),
// which checks every change as the tree would and keeps it in memory. When
// they stop at a failure, the run stops there with nothing changed: a tree
// the restore has half extended cannot always be taken back (a directory
// server cannot delete schema while it runs). What only the tree finds when
// it writes (a lost connection, another program's change in between, a
// planned fault) still stops the real run where it happens.
#pragma once

#include "common/nwclient.h"
#include "restore/run.h"

// The line after a failure that the dry run found, the last of the run.
inline constexpr char kNothingRestoredLine[] =
    "Nothing was restored: the restore, tried first without changing the tree, stops there.";

// Runs stages over a run of its own on run's data file, from where it stands
// now, in a dry run; the file stands there again after it. Returns 0 and
// writes nothing when they succeed; otherwise writes the lines of the step
// they stopped at (what the real run would write for it, without the stage
// headers before it), then kNothingRestoredLine, and returns their status.
// A dry run that cannot begin or end is the failure of its call.
NdsStatus RunInDryRunFirst(const RestoreRun& run, NdsStatus (*stages)(RestoreRun&));
