/*
 * Keeps the dry run's schema values in order, with a cursor the real run moves along them. Start
 * empties both, and Follow advances the cursor only on an exact match of every field. BatchEnd
 * reads step states, so the outcome of one batch bounds the next.
 */
#include "client/ldap/subschema_plan.h"

#include <unordered_set>
#include <utility>

#include "client/ldap/config_view.h"
#include "client/ldap/schema_text.h"

namespace nds::ldap {

void SubschemaPlan::Start() {
  steps_.clear();
  next_ = 0;
  left_ = false;
}

void SubschemaPlan::Record(SubschemaValue value) {
  Step step;
  step.value = std::move(value);
  steps_.push_back(std::move(step));
}

bool SubschemaPlan::Follow(const SubschemaValue& value, std::size_t* step) {
  // left_ latches: after one mismatch even the value at next_ gets false, until Start.
  if (left_ || next_ >= steps_.size() || !(steps_[next_].value == value)) {
    left_ = true;
    return false;
  }
  *step = next_++;
  return true;
}

std::size_t SubschemaPlan::BatchEnd(std::size_t step) const {
  const std::string& attr = steps_[step].value.attr;
  std::unordered_set<std::string> oids;
  std::size_t bytes = 0;
  std::size_t end = step;
  for (; end < steps_.size() && end - step < kMaxBatchValues; ++end) {
    const Step& s = steps_[end];
    if (s.state != State::kPlanned || s.value.attr != attr) break;
    // The first value skips the size check, so an oversized one still goes out alone.
    if (end > step && bytes + s.value.text.size() > kMaxBatchBytes) break;
    if (!oids.insert(AsciiLower(std::string(DescriptionOid(s.value.text)))).second) break;
    bytes += s.value.text.size();
  }
  return end;
}

void SubschemaPlan::Refused(std::size_t step, NdsStatus status, std::string line) {
  steps_[step].state = State::kRefused;
  steps_[step].status = status;
  steps_[step].line = std::move(line);
}

}  // namespace nds::ldap
