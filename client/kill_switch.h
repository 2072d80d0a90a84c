// Test facility of the stand-in client: with NDS_KILL_AT=N in the environment,
// the N-th client call of the process (every call counts, in the order made)
// ends the process at once before it does anything, as a power cut would (on
// POSIX by SIGKILL; host/process.h).
#pragma once

namespace nds {

// Counts one client call; ends the process when it is the one NDS_KILL_AT names.
void CountCallForKill();

}  // namespace nds
