// The plan as lines for a person and as one JSON document for a script.
#pragma once

#include <string>

#include "schdiff/names.h"
#include "schdiff/plan.h"

namespace schdiff {

// One line per definition of the file, in its order, with detail lines
// under it, then the tree's own definitions (with exact) and a summary line.
// Names stand as the file and the tree hold them, between "<" and ">".
std::string FormatText(const Plan& plan, const Schema& file);

// The same content as a JSON document; names in UTF-8.
std::string FormatJson(const Plan& plan, const Schema& file, const NameRules& rules);

// The summary line alone.
std::string SummaryLine(const Plan& plan);

}  // namespace schdiff
