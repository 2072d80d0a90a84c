// The programs' own run statuses, beside the client's (common/nwclient.h):
// what a stage or the frame ends a run with when no client call failed.
#pragma once

#include "common/nwclient.h"

// A step of the frame failed (a file would not open, an archive would not
// write, no connection), or a name cannot go into the archive; its line says why.
inline constexpr NdsStatus kFrameFailure = -1;

// The logged-in identity lacks the Write right on [Root]: the restore stops
// before any change.
inline constexpr NdsStatus kNoWriteRight = -700;

// SCHEMA.DAT ended before its "[EOF]" marker.
inline constexpr NdsStatus kEndOfArchive = 1000;

// A line of SCHEMA.DAT is not one the format allows.
inline constexpr NdsStatus kMalformedLine = 1001;
