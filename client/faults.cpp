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

std::size_t FaultPlan::HomeSlot(const char* name) {
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(name);
  return (address * 0x9E3779B97F4A7C15ull) >> (64 - kRecentCallBits);
}

std::uint32_t& FaultPlan::CallCounter(std::string_view call) {
  const RecentCall& home = recent_[HomeSlot(call.data())];
  if (home.data == call.data() && home.size == call.size()) return home.counter->second;
  return CallCounterAfterHome(call);
}

std::uint32_t& FaultPlan::CallCounterAfterHome(std::string_view call) {
  // Open addressing on the text's address: every name seen keeps its slot,
  // so a call finds its counter without hashing or comparing its name.
  constexpr std::size_t kMask = kRecentCalls - 1;
  std::size_t at = HomeSlot(call.data());
  for (std::size_t probes = 0; probes < kRecentCalls; ++probes, at = (at + 1) & kMask) {
    RecentCall& recent = recent_[at];
    if (recent.counter == nullptr) break;
    if (recent.data == call.data() && recent.size == call.size()) {
      return recent.counter->second;
    }
  }
  auto counter = calls_.find(call);
  if (counter == calls_.end()) counter = calls_.emplace(std::string(call), 0).first;
  if (recentUsed_ * 2 < kRecentCalls) {
    for (at = HomeSlot(call.data()); recent_[at].counter != nullptr; at = (at + 1) & kMask) {
    }
    recent_[at] = RecentCall{call.data(), call.size(), &*counter};
    ++recentUsed_;
  }
  return counter->second;
}

bool FaultPlan::Check(std::string_view call, std::int32_t* planned) {
  const std::uint32_t n = ++CallCounter(call);
  if (localRules_.empty() && storeRules_.empty()) return false;
  return Fire(call, n, planned);
}

bool FaultPlan::Fire(std::string_view call, std::uint32_t n, std::int32_t* planned) {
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
        if (stored_ != nullptr) stored_->CountFired(stored.id);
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
  return TheSession().faults.Check(call, planned);
}

}  // namespace nds
