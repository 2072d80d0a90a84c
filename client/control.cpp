/*
 * Forwards test requests to the session that the client calls share, so a fault added here acts on
 * later calls. Since the fault rules live in that session, resetting it drops them too.
 */
#include "client/control.h"

#include "client/session.h"
#include "client/trace.h"

namespace nds::control {

void Reset() {
  ResetSession();
  CloseTrace();
}

void AddFault(std::string call, std::uint32_t occurrence, bool onward, std::int32_t status) {
  FaultRule rule;
  rule.call = std::move(call);
  rule.occurrence = occurrence;
  rule.onward = onward;
  rule.status = status;
  TheSession().faults.Add(std::move(rule));
}

void ClearFaults() { TheSession().faults.ClearLocal(); }

std::uint32_t FaultsFired(std::string_view call) { return TheSession().faults.Fired(call); }

LiveResources Live() {
  const Session* session = PeekSession();
  // A null session is reported as nothing live.
  if (session == nullptr) return LiveResources{0, 0, 0, false};
  return LiveResources{static_cast<int>(session->buffers.size()),
                       static_cast<int>(session->iterations.size()),
                       static_cast<int>(session->contexts.size()), session->codePage != nullptr};
}

}  // namespace nds::control
