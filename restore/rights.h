// The restore program's rights check: may the logged-in identity change the schema?
#pragma once

#include "common/nwclient.h"
#include "common/program_status.h"
#include "common/run_context.h"

// Asks the client who the workstation is logged in as and that identity's
// effective rights to all attributes of "[Root]". Returns 0 when it holds the
// Write right; the failing call's status (reported under its name) when a call
// fails; kNoWriteRight, with three lines that say so, when the right is missing.
NdsStatus CheckRights(const RunContext& run);
