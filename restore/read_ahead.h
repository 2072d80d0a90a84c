// Before its first change the restore reads the whole data file ahead (it
// is a regular file: the frame refuses anything else) and stands where it
// stood again, for what only the whole file tells:
// - the definitions as the archive's directory served them, in the section
//   after "[EOF]", handed to the client to write as they stand; a line there
//   that contradicts the lines above (an archive edited by hand) stops the
//   run as a malformed line before any change;
// - whether every optional attribute the run would add to a base class can
//   go where the tree keeps it: a real directory server that was not
//   prepared for it would refuse only in the last stage, after the
//   attributes were defined where nothing ever moves them.
#pragma once

#include "common/nwclient.h"
#include "restore/run.h"

// Returns 0, or the status of what it found after writing its lines. A file
// it cannot read to its end is left to the stages, which report it.
NdsStatus ReadAhead(RestoreRun& run);
