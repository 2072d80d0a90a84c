/*
 * Decides whether a client call must fail, by numbering the calls of each name and matching the
 * number against in-process rules, then the tree's. The counts live in the session's plan.
 */
#include "client/faults.h"

#include "client/directory.h"
#include "client/session.h"

namespace nds {

StoredFaults* StoredFaultsOf(Directory* directory) {
  return dynamic_cast<StoredFaults*>(directory);
}

namespace {

// The first of rules that fails the n-th call of `call`, or null.
const FaultRule* FirstMatch(const std::vector<FaultRule>& rules, std::string_view call,
                            std::uint32_t n) {
  for (const FaultRule& rule : rules) {
    // With occurrence 3, an onward rule matches calls 3, 4, 5 and later; otherwise call 3 alone.
    if (rule.call == call && (rule.onward ? n >= rule.occurrence : n == rule.occurrence)) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace

bool FaultPlan::Check(FaultableCall call, std::int32_t* planned) {
  // Incremented before matching, so the first call is number 1, and calls without a rule count
  // too.
  const std::uint32_t n = ++calls_[call.index()];
  const FaultRule* rule = FirstMatch(localRules_, call.name(), n);
  if (rule == nullptr) {
    rule = FirstMatch(storeRules_, call.name(), n);
    if (rule != nullptr && stored_ != nullptr) stored_->CountFired(rule->id);
  }
  if (rule == nullptr) return false;
  ++fired_[call.index()];
  *planned = rule->status;
  return true;
}

std::uint32_t FaultPlan::Fired(std::string_view call) const {
  const std::size_t index = FaultableCallIndex(call);
  return index < fired_.size() ? fired_[index] : 0;
}

bool PlannedFault(FaultableCall call, std::int32_t* planned) {
  return TheSession().faults.Check(call, planned);
}

}  // namespace nds
