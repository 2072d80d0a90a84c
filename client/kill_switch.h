// Test facility of the stand-in client: with NDS_KILL_AT=N in the environment,
// the N-th client call of the process (every call counts, in the order made)
// ends the process with SIGKILL before it does anything, as a power cut would.
#pragma once

#include <cstdint>

namespace nds {

namespace kill_detail {
extern const std::uint64_t killAt;  // NDS_KILL_AT as the program started; 0: never
extern std::uint64_t calls;
[[noreturn]] void Kill();
}  // namespace kill_detail

// Counts one client call; raises SIGKILL when it is the one NDS_KILL_AT names.
inline void CountCallForKill() {
  if (kill_detail::killAt != 0 && ++kill_detail::calls == kill_detail::killAt) {
    kill_detail::Kill();
  }
}

}  // namespace nds
