// scharch's last stage: the archive it has just written, read back from its
// start through the reader schrest uses (common/archive_pass.h), served
// section included, so that no archive its own reader refuses ever takes
// the place of the last one.
#pragma once

#include "common/nwclient.h"
#include "common/run_context.h"

// Returns 0 when the whole archive reads back; otherwise writes one line
// naming the definition, the line and what is wrong with it, and returns
// the reader's status (kMalformedLine, or the errno of a failed read). The
// lines above "[EOF]" are kept for the served lines to be checked against
// only when servedSection says the archive was written with that section; a
// served line met without them names no line above and is refused.
NdsStatus ReadBackArchive(const RunContext& run, bool servedSection);
