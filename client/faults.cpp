#include "client/faults.h"

#include "client/kill_switch.h"
#include "client/session.h"

namespace nds {

namespace {

bool Matches(const FaultRule& rule, std::string_view call, std::uint32_t n) {
  if (rule.call != call) return false;
  return rule.onward ? n >= rule.occurrence : n == rule.occurrence;
}

}  // namespace

std::uint32_t& FaultPlan::CallCounter(std::string_view call) {
  RecentCall& recent = recent_[(reinterpret_cast<std::uintptr_t>(call.data()) >> 3) % kRecentCalls];
  if (recent.counter != nullptr && recent.data == call.data() && recent.counter->first == call) {
    return recent.counter->second;
  }
  auto counter = calls_.find(call);
  if (counter == calls_.end()) counter = calls_.emplace(std::string(call), 0).first;
  recent = RecentCall{call.data(), &*counter};
  return counter->second;
}

bool FaultPlan::Check(std::string_view call, TreeStore* store, std::int32_t* planned) {
  const std::uint32_t n = ++CallCounter(call);

  const FaultRule* rule = nullptr;
  for (const FaultRule& local : localRules_) {
    if (Matches(local, call, n)) {
      rule = &local;
      break;
    }
  }
  if (rule == nullptr) {
    for (const FaultRule& stored : storeRules_) {
      if (Matches(stored, call, n)) {
        rule = &stored;
        if (store != nullptr) store->CountFired(stored.id);
        break;
      }
    }
  }
  if (rule == nullptr) return false;

  auto fired = fired_.find(call);
  if (fired == fired_.end()) fired = fired_.emplace(std::string(call), 0).first;
  ++fired->second;
  *planned = rule->status;
  return true;
}

std::uint32_t FaultPlan::Fired(std::string_view call) const {
  const auto it = fired_.find(call);
  return it == fired_.end() ? 0 : it->second;
}

bool PlannedFault(std::string_view call, std::int32_t* planned) {
  CountCallForKill();
  Session& session = TheSession();
  return session.faults.Check(call, session.store.get(), planned);
}

}  // namespace nds
