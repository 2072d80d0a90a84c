// The frame's directory steps: the connection checks, the code-page tables and
// the NDS context at start-up, and their release at shutdown.
#pragma once

#include <cstdint>

#include "common/nwclient.h"
#include "common/run_context.h"

// What the shutdown must release of the directory steps.
struct DirectorySession {
  bool contextCreated = false;  // set only when NWDSCreateContext gave a handle
  NdsContext context = 0;
};

// Each step writes its lines, and the client's notices, to lines.

// The preferred directory server's connection, its name and its tree's name.
// Returns 0, or -1 when there is no usable connection (the reason written).
// A server that is not a directory server is written and does not fail.
NdsStatus CheckConnection(LineSink& lines);

// Loads the code-page tables for the workstation's country and code page,
// setting *codePage to the code page the locale query gave. Returns the
// result of NWInitUnicodeTables, written when non-zero.
NdsStatus LoadUnicodeTables(LineSink& lines, std::uint16_t* codePage);

// Creates the NDS context into *session. Returns 0, or kNoContext (written)
// when none could be made; *session then stays without a context.
NdsStatus CreateContext(LineSink& lines, DirectorySession* session);

// Frees the context when one was created (a failure is written and the
// release goes on), then releases the code-page tables, whatever came before.
// Returns 0, or the status of a context that failed to free.
NdsStatus CloseDirectory(LineSink& lines, const DirectorySession& session);
