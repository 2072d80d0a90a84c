// The one way into a client call: NDS_KILL_AT counts it, the fault plan may
// fail it, its body runs, and the trace gets its line, in that order.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "client/call_names.h"
#include "client/faults.h"
#include "client/kill_switch.h"
#include "client/trace.h"

namespace nds {

// Runs the client call `call` and returns what it returns (a status, a
// handle or a flag, as Result). When the fault plan fails this call, it
// returns the planned value and body does not run; otherwise it returns
// body(). The trace line holds args as the caller built them, what body
// added to them, and what trail(args) adds after either.
template <typename Result, typename Body, typename Trail>
Result Call(FaultableCall call, TraceArgs& args, Body&& body, Trail&& trail) {
  const std::string_view name = call.name();
  CountCallForKill();
  std::int32_t planned = 0;
  const bool fault = PlannedFault(name, &planned);
  const Result result = fault ? static_cast<Result>(planned) : std::forward<Body>(body)();
  std::forward<Trail>(trail)(args);
  TraceCall(name, args, result, fault);
  return result;
}

template <typename Result = NdsStatus, typename Body>
Result Call(FaultableCall call, TraceArgs& args, Body&& body) {
  return Call<Result>(call, args, std::forward<Body>(body), [](TraceArgs&) {});
}

// A call that returns nothing: counted for NDS_KILL_AT and traced with the
// result 0; no fault can be planned for it.
template <typename Body>
void CallWithoutResult(std::string_view name, TraceArgs& args, Body&& body) {
  CountCallForKill();
  std::forward<Body>(body)();
  TraceCall(name, args, 0);
}

}  // namespace nds
