// The last restore stage: optional attributes that the file lists for base
// classes and the tree's definitions lack.
#pragma once

#include <vector>

#include "common/nwclient.h"
#include "restore/run.h"

// The optional attributes of record the restore may add to it, in file
// order: all but those an archive of another kind of server holds from its
// own base schema (NdsOtherKindsBase). Returns 0, or the call's status.
NdsStatus OwnOptionalAttrs(const RunContext& run, const ClassRecord& record,
                           std::vector<const char*>* own);

// Walks run.baseClasses from the last class of the file back; one read per
// class, one modification per attribute the tree's definition lacks, names
// compared by the tree's letter-case rule.
NdsStatus RestoreOptionalAttributes(const RestoreRun& run);
