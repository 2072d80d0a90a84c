#include "client/kill_switch.h"

#include <cstdint>
#include <cstdlib>

#include "host/process.h"

namespace nds {

namespace {

// The call number NDS_KILL_AT names, or 0 when it is unset or not a positive number.
std::uint64_t KillAt() {
  const char* text = std::getenv("NDS_KILL_AT");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' ? value : 0;
}

// Read when the program starts.
const std::uint64_t killAt = KillAt();
std::uint64_t calls = 0;

}  // namespace

void CountCallForKill() {
  if (killAt != 0 && ++calls == killAt) host::KillNow();
}

}  // namespace nds
