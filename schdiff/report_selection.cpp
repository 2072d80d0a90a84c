/*
 * Decides which steps of a plan a report of changes keeps. A step's own action and details settle
 * its own line; a class is also kept for the sake of its additions or a failed read.
 */
#include "schdiff/report_selection.h"

#include <algorithm>

namespace schdiff {
namespace {

// A restore makes it, fails on it, or (a class) leaves it uncreated.
bool Changes(Action action) { return action == Action::kCreate || action == Action::kFail; }

template <typename Step>
bool HasDetails(const Step& step) {
  return step.treeLacksBase || step.treeLacks || !step.differences.empty() ||
         !step.problems.empty();
}

}  // namespace

bool ShowsOwnLine(const AttrStep& step) { return Changes(step.action) || HasDetails(step); }

// A class never created counts as shown, while the attribute overload makes no such exception.
bool ShowsOwnLine(const ClassStep& step) {
  return Changes(step.action) || step.action == Action::kNever || HasDetails(step);
}

bool IsChange(const OptionalAddition& addition) {
  return addition.action == Action::kCreate || addition.action == Action::kFail;
}

bool ShowsAnything(const ClassStep& step) {
  return ShowsOwnLine(step) || !step.optionalFailure.empty() ||
         std::any_of(step.additions.begin(), step.additions.end(),
                     [](const OptionalAddition& addition) { return IsChange(addition); });
}

}  // namespace schdiff
