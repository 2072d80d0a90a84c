// The values a restore adds to a subschema entry, planned by its dry run so
// that the real run writes them in batches: every modify of the entry makes
// the server rewrite its whole schema file, so one modify per definition
// makes a restore quadratic. The dry run records each value in the order
// of its changes; the real run follows that order, and at the first value
// of a batch not written yet writes it with the values after it of the same
// attribute in one modify. A modify is not atomic (the values before a
// refused one stay): after a refused batch the run reads the entry again and
// takes each value as made or not by what the server then serves. A change
// that is not the plan's next is written alone, and so is every change
// after it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/nwclient.h"

namespace nds::ldap {

inline constexpr std::size_t kMaxBatchValues = 1000;
inline constexpr std::size_t kMaxBatchBytes = 1 << 20;  // well within the server's request size

struct SubschemaValue {
  std::string attr;      // attributeTypes or objectClasses
  std::string text;      // the value as written
  std::string name;      // our name of the definition, for lines
  std::string mayAdded;  // the LDAP name of an optional attribute it adds; empty: a new definition
  std::string what;      // the start of its failure line ("cannot define class <name>")
  bool operator==(const SubschemaValue&) const = default;
};

class SubschemaPlan {
 public:
  enum class State { kPlanned, kMade, kRefused };

  // A dry run begins: the plan it records replaces the last one.
  void Start();
  // The dry run's next value.
  void Record(SubschemaValue value);

  // The real run's next change: true, with *step its place in the plan, when
  // it is the plan's next value; false (the plan is left) otherwise.
  bool Follow(const SubschemaValue& value, std::size_t* step);

  State state(std::size_t step) const { return steps_[step].state; }
  // A refused step's status and line.
  NdsStatus refusal(std::size_t step) const { return steps_[step].status; }
  const std::string& refusalLine(std::size_t step) const { return steps_[step].line; }
  const SubschemaValue& value(std::size_t step) const { return steps_[step].value; }

  // The steps one modify writes from step (planned): it and the planned
  // steps after it of its attribute, none of one definition twice, within
  // kMaxBatchValues and kMaxBatchBytes. Returns the end of the batch.
  std::size_t BatchEnd(std::size_t step) const;

  void Made(std::size_t step) { steps_[step].state = State::kMade; }
  void Refused(std::size_t step, NdsStatus status, std::string line);

 private:
  struct Step {
    SubschemaValue value;
    State state = State::kPlanned;
    NdsStatus status = kNdsOk;
    std::string line;
  };
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool left_ = false;  // the real run did a change the plan did not hold
};

}  // namespace nds::ldap
