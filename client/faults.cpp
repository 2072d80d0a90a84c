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
    if (rule.call == call && (rule.onward ? n >= rule.occurrence : n == rule.occurrence)) {
      return &rule;
    }
  }
  return nullptr;
}

// Adds one to the count of `call` in counts and returns the new count.
std::uint32_t Count(CallCounts* counts, std::string_view call) {
  auto counter = counts->find(call);
  if (counter == counts->end()) counter = counts->emplace(std::string(call), 0).first;
  return ++counter->second;
}

}  // namespace

bool FaultPlan::Check(std::string_view call, std::int32_t* planned) {
  const std::uint32_t n = Count(&calls_, call);
  const FaultRule* rule = FirstMatch(localRules_, call, n);
  if (rule == nullptr) {
    rule = FirstMatch(storeRules_, call, n);
    if (rule != nullptr && stored_ != nullptr) stored_->CountFired(rule->id);
  }
  if (rule == nullptr) return false;
  Count(&fired_, call);
  *planned = rule->status;
  return true;
}

std::uint32_t FaultPlan::Fired(std::string_view call) const {
  const auto it = fired_.find(call);
  return it == fired_.end() ? 0 : it->second;
}

bool PlannedFault(std::string_view call, std::int32_t* planned) {
  return TheSession().faults.Check(call, planned);
}

}  // namespace nds
