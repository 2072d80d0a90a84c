// What a report of changes only (--changes) keeps of a plan: what a restore
// would change, fail on or leave uncreated, and every definition that differs
// from the tree's or has a problem. Skips and steps not reached that differ
// in nothing are left out.
#pragma once

#include "schdiff/plan.h"

namespace schdiff {

// The definition's own line: a change, a failure, or details under it.
bool ShowsOwnLine(const AttrStep& step);
bool ShowsOwnLine(const ClassStep& step);

// An optional attribute that the restore would add or fail to add.
bool IsChange(const OptionalAddition& addition);

// The class with anything shown: its own line, an addition, or the failed read
// of its optional attributes.
bool ShowsAnything(const ClassStep& step);

}  // namespace schdiff
