// The archive program's stages: every attribute and class definition of the
// tree, written to SCHEMA.DAT.
#pragma once

#include "common/nwclient.h"

// Writes "[Attributes]" and one line per attribute definition.
NdsStatus DumpAttrDefs(NdsContext context);

// Writes "[Classes]", one block per class definition, and "[EOF]".
NdsStatus DumpClassDefs(NdsContext context);

// Both stages in order; the second runs only when the first returned 0.
NdsStatus DumpSchema(NdsContext context);
