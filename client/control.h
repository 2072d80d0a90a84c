// The client's small administrative face for tests and tools; the programs
// never include it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "client/call_names.h"

namespace nds::control {

// Forgets all process state: store, settings, tables, contexts, buffers,
// iterations, the loaded schema, in-process fault rules and call counters,
// and the mode of NdsKeepChangesInMemory. The next call opens NDS_TREE afresh.
void Reset();

// The names of the calls a fault can be planned for, here and in a tree's
// stored rules: every client call that returns a value.
inline constexpr std::span<const std::string_view> kFaultableCalls = kFaultableCallNames;

// "The occurrence-th call of `call` returns `status` and does nothing else";
// with onward, that call and every later one. Kept until Reset or ClearFaults.
void AddFault(std::string call, std::uint32_t occurrence, bool onward, std::int32_t status);
// Drops the in-process fault rules (the store's stay).
void ClearFaults();
// How often a fault has fired for `call` in this process since the last Reset.
std::uint32_t FaultsFired(std::string_view call);

struct LiveResources {
  int buffers;
  int iterations;
  int contexts;
  bool tables;
};
// What is live now: buffers not released, iterations not ended, contexts not
// freed, and whether code-page tables are loaded.
LiveResources Live();

}  // namespace nds::control
