// The last restore stage: optional attributes that the file lists for base
// classes and the tree's definitions lack.
#pragma once

#include "common/nwclient.h"
#include "restore/run.h"

// Walks run.baseClasses from the last class of the file back; one read per
// class, one modification per attribute the tree's definition lacks, names
// compared by the tree's letter-case rule.
NdsStatus RestoreOptionalAttributes(const RestoreRun& run);
