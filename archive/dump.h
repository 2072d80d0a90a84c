// The archive program's stages: every attribute and class definition of the
// tree, written to SCHEMA.DAT.
#pragma once

#include "common/nwclient.h"
#include "common/run_context.h"

// Returns 0 when the client tells base from extension for every definition;
// otherwise reports NdsCheckWholeSchema's failure with the client's reason
// (the access the identity lacks) and returns its status: an archive that
// marks extensions base restores none of them.
NdsStatus CheckWholeSchema(const RunContext& run);

// Writes "[Attributes]" and one line per attribute definition.
NdsStatus DumpAttrDefs(const RunContext& run);

// Writes "[Classes]", one block per class definition, and "[EOF]".
NdsStatus DumpClassDefs(const RunContext& run);

// After "[EOF]", the definitions as the directory serves them, when it
// keeps texts of its own (an LDAP server): "[Served definitions]" and a line
// each; *wrote says whether the section was begun.
NdsStatus DumpServedTexts(const RunContext& run, bool* wrote);

// The stages in order, then the new archive read back whole
// (archive/readback.h); each runs only when the one before returned 0.
NdsStatus DumpSchema(const RunContext& run);
