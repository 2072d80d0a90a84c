// The one way into a client call: NDS_KILL_AT counts it, the fault plan may
// fail it, its body runs, the reasons of a call that succeeded are withdrawn,
// and the trace gets its line, in that order. A call of a dry run
// (NdsBeginDryRun) is a trial: its body runs and its reasons are settled
// alone, so that the program's own calls meet the faults and kill points
// planned for them and the trace holds them only.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/call_names.h"
#include "client/faults.h"
#include "client/kill_switch.h"
#include "client/notices.h"
#include "client/session.h"
#include "client/trace.h"
#include "common/nwclient.h"

namespace nds {

// Whether a call's result is a success: a status of 0; a handle or a flag
// other than kNoContext (NWIsDSServer's 0 is an answer, not a failure).
template <typename Result>
bool Succeeded(Result result) {
  if constexpr (std::is_same_v<Result, NdsStatus>) {
    return result == kNdsOk;
  } else {
    return result != kNoContext;
  }
}

// Runs body, a call of the client's own that returns a status, and
// withdraws the reasons queued during it when it returns 0 (client/notices.h).
template <typename Body>
NdsStatus Settled(Body&& body) {
  const std::uint64_t mark = NoticeMark();
  const NdsStatus status = std::forward<Body>(body)();
  if (status == kNdsOk) WithdrawReasonsSince(mark);
  return status;
}

// Runs the client call `call` and returns what it returns (a status, a
// handle or a flag, as Result). When the fault plan fails this call, it
// returns the planned value and body does not run; otherwise it returns
// body(). The trace line holds args as the caller built them, what body
// added to them, and what trail(args) adds after either.
template <typename Result, typename Body, typename Trail>
Result Call(FaultableCall call, TraceArgs& args, Body&& body, Trail&& trail) {
  const std::uint64_t mark = NoticeMark();
  if (InDryRun()) {
    const Result result = std::forward<Body>(body)();
    if (Succeeded(result)) WithdrawReasonsSince(mark);
    return result;
  }
  const std::string_view name = call.name();
  CountCallForKill();
  std::int32_t planned = 0;
  const bool fault = PlannedFault(call, &planned);
  const Result result = fault ? static_cast<Result>(planned) : std::forward<Body>(body)();
  if (Succeeded(result)) WithdrawReasonsSince(mark);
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
  if (InDryRun()) return std::forward<Body>(body)();
  CountCallForKill();
  std::forward<Body>(body)();
  TraceCall(name, args, 0);
}

}  // namespace nds
