// The fault plan: "the N-th call of CALL in this process returns STATUS and
// does nothing else", for that call only or onward. Rules come from the tree
// store (read once per process) and from control.h in process; when several
// match one call, the first in-process rule wins, then the first store rule.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/call_names.h"

namespace nds {

class Directory;  // client/directory.h

// "The occurrence-th call of `call` in a process returns `status` and does
// nothing else"; with `onward`, that call and every later one.
struct FaultRule {
  std::int64_t id = 0;  // set by ReadFaults
  std::string call;
  std::uint32_t occurrence = 1;
  bool onward = false;
  std::int32_t status = 0;
  std::uint32_t fired = 0;  // how often it has fired, over all processes
  bool operator==(const FaultRule&) const = default;
};

// Fault rules a tree keeps for every process attached to it, with how often
// each has fired (the tree store's).
class StoredFaults {
 public:
  virtual ~StoredFaults() = default;
  // Returns true and sets *rules, in the order they were planned; on failure
  // returns false and leaves *rules as it was.
  virtual bool ReadFaults(std::vector<FaultRule>* rules) = 0;
  // Adds one to the fired count of the rule with this id; false, changing
  // nothing, when there is no such rule or the count cannot be written.
  virtual bool CountFired(std::int64_t id) = 0;
};

// The fault rules directory keeps for every process attached to it (a test
// plans them with ndstree): the directory itself when it keeps them (a tree
// store), else null. Not a part of the directory seam: only tests plan faults.
StoredFaults* StoredFaultsOf(Directory* directory);

// Counts by call, in the order of kFaultableCallNames.
using CallCounts = std::array<std::uint32_t, kFaultableCallNames.size()>;

class FaultPlan {
 public:
  // The tree's rules, read from stored, where their firings are counted.
  void SetStoreRules(StoredFaults* stored, std::vector<FaultRule> rules) {
    stored_ = stored;
    storeRules_ = std::move(rules);
  }
  void Add(FaultRule rule) { localRules_.push_back(std::move(rule)); }
  void ClearLocal() { localRules_.clear(); }

  // Counts this call of `call`; returns true with *planned set when a rule
  // fires for it, counting the firing here and, for a tree's rule, in the tree.
  bool Check(FaultableCall call, std::int32_t* planned);

  std::uint32_t Fired(std::string_view call) const;

 private:
  StoredFaults* stored_ = nullptr;
  std::vector<FaultRule> storeRules_;
  std::vector<FaultRule> localRules_;
  // By call name: how often it was called, and how often a fault fired for it.
  CallCounts calls_{};
  CallCounts fired_{};
};

// The one place every client call asks whether it must fail (client/call.h):
// true, with the planned value in *planned, when the fault plan says this
// call fails.
bool PlannedFault(FaultableCall call, std::int32_t* planned);

}  // namespace nds
