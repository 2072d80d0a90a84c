// Before its first change, the restore asks the tree whether every optional
// attribute it would add to a base class can go where the tree keeps it: a
// real directory server that was not prepared for it would refuse only in the
// last stage, after the attributes were defined where nothing ever moves them.
#pragma once

#include "common/nwclient.h"
#include "restore/run.h"

// Reads the data file's classes ahead (from where it stands, which it then
// stands at again) and asks NdsCheckOptional for each optional attribute of
// each base class. Returns 0, or the tree's refusal after writing its lines.
// A file it cannot read ahead is left to the stages, which report it.
NdsStatus CheckOptionalPlacement(RestoreRun& run);
