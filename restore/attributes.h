// The attribute restore stage.
#pragma once

#include "common/nwclient.h"
#include "restore/run.h"

// Reads the header line, then defines every extended attribute of the file
// that the tree lacks, up to and including the "[Classes]" marker.
NdsStatus RestoreAttributes(RestoreRun& run);
